// The app starts: window, viewer page, navigation guard, bridge basics,
// native dialogs and the URL opener, in the real binary.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, BUILD_DIR, VIEWER_URL, tempDir, waitFor, waitForNoInstance } from "../lib/app.mjs";
import { linkRecorder } from "./lib/desktop.mjs";

describe("main window", () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
  });

  it("is titled and sized as configured and shows the viewer without a document", async () => {
    assert.equal(app.title(), "Quellin PDF");
    const g = app.geometry();
    assert.deepEqual([g.WIDTH, g.HEIGHT], [1100, 800]);
    const state = await app.exec(`return {
      doc: PDFViewerApplication.pdfDocument,
      url: PDFViewerApplication.url || "",
      pages: PDFViewerApplication.pdfViewer.pagesCount,
      options: ["defaultUrl", "enableScripting", "printResolution", "enableSplitMerge", "enableSignatureEditor"]
        .map((n) => PDFViewerApplicationOptions.get(n)),
      signature: !!document.getElementById("editorSignatureButton") &&
        !document.getElementById("editorSignatureButton").hidden,
    }`);
    assert.equal(state.doc, null);
    assert.equal(state.pages, 0);
    assert.equal(state.url, "");
    assert.deepEqual(state.options, ["", false, 300, true, true]);
    assert.ok(state.signature, "the signature tool is among the editing tools");
  });

  it("loads with no console error", () => {
    assert.deepEqual(app.consoleErrors(), []);
  });

  it("keeps the page when a script navigates away or opens a window", async () => {
    const opened = await app.exec(`return window.open("https://example.com/") === null`);
    assert.equal(opened, true);
    await app.exec(`location.href = "https://example.com/"; return true`);
    await app.exec(`location.href = "file:///etc/passwd"; return true`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.client.getUrl(), VIEWER_URL);
    assert.equal(await app.exec(`return typeof PDFViewerApplication`), "object");
  });

  it("allows navigations within the viewer", async () => {
    await app.exec(`location.hash = "#page=1"; return true`);
    await waitFor(async () => (await app.client.getUrl()) === VIEWER_URL + "#page=1", {
      what: "anchor",
    });
  });

  it("answers the bridge's simple operations", async () => {
    assert.deepEqual(await app.evalPromise(`return hostBridge.appVersion()`), { value: "1.4.1" });
    assert.equal(
      await app.exec(`return hostBridge.fileUrl("/home/ann/My File #1%.pdf")`),
      "quellin-file://localhost/%2Fhome%2Fann%2FMy%20File%20%231%25.pdf",
    );
    await app.evalPromise(`return hostBridge.setTitle("Report.pdf — Quellin PDF")`);
    await waitFor(() => app.title() === "Report.pdf — Quellin PDF", { what: "native title" });
    const unknown = await app.evalPromise(`return hostBridge.call("no_such_command", {})`);
    assert.deepEqual(unknown, { error: "command no_such_command not found" });
    const unsubscribe = await app.evalPromise(`
      const off = await hostBridge.subscribe("open-file", () => {});
      return typeof off;`);
    assert.deepEqual(unsubscribe, { value: "function" });
  });

  it("refuses host commands from a foreign origin", async () => {
    // A sandboxed frame has an opaque origin, so its requests carry "Origin:
    // null": it stands in for any page that is not the app.
    await app.exec(`const f = document.createElement("iframe");
      f.sandbox = "allow-scripts"; f.id = "foreignFrame"; document.body.append(f); return true`);
    const frame = await app.client.findElement("css selector", "#foreignFrame");
    await app.client.switchToFrame(frame);
    const fetchCommand = `const done = arguments[arguments.length - 1];
      fetch("quellin-ipc://localhost/pending_files", { method: "POST", body: "{}" })
        .then((r) => r.text().then((t) => done({ status: r.status, text: t })), (e) => done({ failed: String(e) }));`;
    const foreign = await app.execAsync(fetchCommand);
    await app.client.switchToParentFrame();
    await app.exec(`document.getElementById("foreignFrame").remove(); return true`);
    assert.ok(foreign.failed || foreign.status === 403, JSON.stringify(foreign));
    const own = await app.execAsync(fetchCommand);
    assert.equal(own.status, 200);
  });

  it("shows native message and confirmation dialogs answered with the keyboard", async () => {
    await app.exec(`window.__msg = hostBridge.messageDialog("Hello there", { title: "Quellin PDF", kind: "info" })
      .then(() => (window.__msgDone = true)); return true`);
    let dialog = await app.waitForDialog("Quellin PDF");
    app.key(dialog, "Return");
    await waitFor(() => app.exec(`return window.__msgDone === true`), {
      what: "message dismissed",
    });

    for (const [keys, expected] of [
      // A question before dropping work defaults to Cancel, for Return too;
      // Tab moves to the destructive button.
      [["Escape"], false],
      [["Return"], false],
      [["Tab", "Return"], true],
    ]) {
      await app.exec(`window.__answer = undefined;
        hostBridge.confirmDialog("Discard changes?", { title: "Quellin PDF", kind: "warning",
          okLabel: "Discard", cancelLabel: "Cancel" }).then((v) => (window.__answer = v)); return true`);
      dialog = await app.waitForDialog("Quellin PDF");
      app.key(dialog, ...keys);
      const answer = await waitFor(
        async () => {
          const v = await app.exec(`return window.__answer`);
          return v === undefined || v === null ? null : { v };
        },
        { what: "confirmation answered" },
      );
      assert.equal(answer.v, expected, `keys ${keys.join("+")}`);
    }
  });

  it("shows window.alert as a native message box", async () => {
    await app.exec(
      `setTimeout(() => { alert("Printing is not ready"); window.__alerted = true; }, 0); return true`,
    );
    const dialog = await app.waitForDialog("Quellin PDF");
    app.key(dialog, "Return");
    await waitFor(() => app.exec(`return window.__alerted === true`), { what: "alert dismissed" });
  });
});

describe("URL opener", () => {
  let app;
  let record;
  before(async () => {
    // A recording handler for https URLs, registered in a private data dir.
    const recorder = linkRecorder(tempDir());
    record = recorder.record;
    app = await App.start({ env: recorder.env });
  });
  after(async () => {
    await app?.quit();
  });

  it("hands web URLs to the default handler and rejects other schemes", async () => {
    const ftp = await app.evalPromise(`return hostBridge.openInBrowser("ftp://example.com/file")`);
    assert.ok(ftp.error, "ftp is rejected");
    const js = await app.evalPromise(`return hostBridge.openInBrowser("javascript:alert(1)")`);
    assert.ok(js.error, "javascript: is rejected");
    const ok = await app.evalPromise(
      `return hostBridge.openInBrowser("https://example.com/download.html")`,
    );
    assert.deepEqual(ok, { value: null });
    await waitFor(
      () =>
        fs.existsSync(record) &&
        fs.readFileSync(record, "utf8").includes("https://example.com/download.html"),
      {
        what: "the recording handler",
      },
    );
  });

  it("opens a new-window link of the allowed schemes in the browser and never a second view", async () => {
    for (const href of ["file:///etc/hostname", "https://example.com/blank-target"]) {
      await app.exec(
        `const a = document.createElement("a");
        a.href = arguments[0]; a.target = "_blank"; a.id = "blankLink"; a.textContent = "link";
        document.body.append(a); return true`,
        href,
      );
      const link = await app.client.findElement("css selector", "#blankLink");
      await app.client.elementClick(link["element-6066-11e4-a52e-4f735466cecf"]);
      await app.exec(`document.getElementById("blankLink").remove(); return true`);
    }
    await waitFor(
      () => fs.readFileSync(record, "utf8").includes("https://example.com/blank-target"),
      {
        what: "the link in the recording handler",
      },
    );
    assert.ok(!fs.readFileSync(record, "utf8").includes("file:"), "a file link is not handed on");
    assert.deepEqual(await app.client.getWindowHandles().then((h) => h.length), 1);
    assert.equal(await app.client.getUrl(), VIEWER_URL);
  });
});

describe("configuration without a window entry", () => {
  it("stops with the missing-entry error before any window shows", async () => {
    const { spawnSync } = await import("node:child_process");
    await waitForNoInstance();
    const r = spawnSync(path.join(BUILD_DIR, "bin", "quellin-pdf-no-window"), [], {
      encoding: "utf8",
      timeout: 20000,
      env: { ...process.env, NO_AT_BRIDGE: "1" },
    });
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /main window's entry is missing from the application configuration/);
  });
});
