// Files the user chose: a PDF inside a hidden folder opens when picked in
// the Open dialog while the page still cannot read its neighbours; a refused
// path is explained in words; attachments open as tabs or save where the user
// says; the desktop's recently-used list holds what was opened and the empty
// state lists it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { App, focusWindow, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import { PdfBuilder, addPages, simplePdf } from "../lib/fixtures.mjs";
import { dialogsAsked, shellState, spyOnDialogs, waitForRendered } from "./lib/shell.mjs";

// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";
const SHOTS = process.env.QUELLIN_SCREENSHOTS ?? "";

// One page with two attachments: a PDF and a text file.
function withAttachments(inner, text) {
  const builder = new PdfBuilder();
  const catalog = builder.reserve();
  const { pagesNum } = addPages(builder, 1);
  const spec = (name, bytes) => {
    const file = builder.add(PdfBuilder.stream("/Type /EmbeddedFile", bytes));
    return builder.add(`<< /Type /Filespec /F (${name}) /UF (${name}) /EF << /F ${file} 0 R >> >>`);
  };
  const pdf = spec("inner.pdf", inner);
  const txt = spec("notes.txt", text);
  builder.set(
    catalog,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R ` +
      `/Names << /EmbeddedFiles << /Names [(inner.pdf) ${pdf} 0 R (notes.txt) ${txt} 0 R] >> >> >>`,
  );
  return builder.toBytes({ root: catalog });
}

describe("files the user chose", () => {
  let app;
  let dir;
  let hidden;

  const tabState = async () => {
    const r = await app.evalPromise(`const t = (await import("${PAGE}")).tabs;
      return { active: t.activeTab()?.path ?? null, tabs: t.tabs.map((tab) => tab.path) };`);
    assert.ok(!r.error, r.error);
    return r.value;
  };

  // Types a full path into the Open dialog's location field or the Save
  // dialog's name field.
  async function chooseInDialog(dialog, file, { save = false } = {}) {
    focusWindow(dialog);
    xdotool("key", "--clearmodifiers", save ? "ctrl+a" : "ctrl+l");
    await sleep(300);
    xdotool("type", "--delay", "15", file);
    await sleep(300);
    xdotool("key", "Return");
  }

  async function closeAllTabs() {
    await app.evalPromise(`const t = (await import("${PAGE}")).tabs;
      for (const tab of [...t.tabs]) { await t.closeTab(tab.id); }`);
  }

  before(async () => {
    dir = tempDir("quellin-chosen-");
    hidden = path.join(dir, ".cache", "reports");
    fs.mkdirSync(hidden, { recursive: true });
    fs.writeFileSync(path.join(hidden, "chosen.pdf"), simplePdf(2));
    fs.writeFileSync(path.join(hidden, "neighbour.pdf"), simplePdf(1));
    app = await App.start();
    await spyOnDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("opens a PDF in a hidden folder picked in the Open dialog, and nothing beside it", async () => {
    const chosen = path.join(hidden, "chosen.pdf");
    const neighbour = path.join(hidden, "neighbour.pdf");
    app.key(app.windowId, "ctrl+o");
    const dialog = await app.waitForDialog("Open");
    await chooseInDialog(dialog, chosen);
    await waitForRendered(app, "chosen.pdf");
    assert.equal((await tabState()).active, chosen);

    // The page asking by itself: the chosen file is readable, its neighbour
    // and the folder are not.
    const read = (file) =>
      app.evalPromise(
        `try { return (await hostBridge.readFile(args[0])).length; } catch (e) { return e.status; }`,
        file,
      );
    const fetched = (file) =>
      app.evalPromise(`return (await fetch(hostBridge.fileUrl(args[0]))).status;`, file);
    assert.equal((await read(chosen)).value, fs.statSync(chosen).size);
    assert.equal((await read(neighbour)).value, 403);
    assert.equal((await fetched(neighbour)).value, 403);
    assert.equal((await fetched(hidden)).value, 403);

    // Asked to open the neighbour directly, the page says why it cannot.
    await app.evalPromise(
      `const t = (await import("${PAGE}")).tabs; t.openPaths([args[0]]);`,
      neighbour,
    );
    const message = await app.waitForDialog("Quellin PDF");
    const asked = await waitFor(
      async () =>
        (await dialogsAsked(app)).find((d) => d.text.startsWith("Couldn't open neighbour.pdf.")),
      { what: "the refusal message" },
    );
    assert.match(asked.text, /inside a hidden folder/);
    assert.doesNotMatch(asked.text, /Unexpected server response|403/);
    app.key(message, "Return");
    await waitFor(() => app.dialogs().length === 0, { what: "the message to close" });

    // Once its tab is closed, the chosen file is refused again.
    await closeAllTabs();
    await waitFor(async () => (await read(chosen)).value === 403, {
      what: "the grant to end with the tab",
    });
  });

  it("opens a PDF attachment as a tab that Save treats as new, and saves any attachment where asked", async () => {
    const inner = simplePdf(3);
    const text = Buffer.from("Notes, byte for byte: \u00e9\u00e8\n\u0000\u00ff", "latin1");
    const file = path.join(dir, "with attachments.pdf");
    fs.writeFileSync(file, withAttachments(inner, text));
    await app.evalPromise(
      `const t = (await import("${PAGE}")).tabs; t.openPaths([args[0]]);`,
      file,
    );
    await waitForRendered(app, "with attachments.pdf");
    await app.exec(`PDFViewerApplication.viewsManager.switchView(3, true); return true`);
    const link = (name) =>
      waitFor(
        () =>
          app.exec(
            `const a = [...document.querySelectorAll("#attachmentsView a")].find((l) => l.textContent.includes(arguments[0]));
             if (a) { a.click(); } return Boolean(a);`,
            name,
          ),
        { what: `the attachment ${name}` },
      );

    await link("inner.pdf");
    await waitFor(async () => (await shellState(app)).active === "inner.pdf", {
      what: "the attachment's tab",
    });
    await waitFor(() => app.exec(`return PDFViewerApplication.pdfDocument?.numPages === 3`), {
      what: "the attachment's pages",
    });
    assert.deepEqual((await shellState(app)).tabs, ["with attachments.pdf", "inner.pdf"]);
    if (SHOTS) {
      await app.screenshot(path.join(SHOTS, "attachment-tab.png"));
    }
    // Save on the attachment's tab asks where: it has no file of its own.
    app.key(app.windowId, "ctrl+s");
    const save = await app.waitForDialog("Save");
    app.key(save, "Escape");
    await waitFor(() => app.dialogs().length === 0, { what: "the Save dialog to close" });

    // Back on the document, the text attachment goes through the Save dialog.
    await app.evalPromise(
      `const t = (await import("${PAGE}")).tabs; await t.activateTab(t.tabs[0].id);`,
    );
    await waitForRendered(app, "with attachments.pdf");
    await app.exec(`PDFViewerApplication.viewsManager.switchView(3, true); return true`);
    await link("notes.txt");
    const dialog = await app.waitForDialog("Save");
    const target = path.join(dir, "saved notes.txt");
    await chooseInDialog(dialog, target, { save: true });
    await waitFor(() => fs.existsSync(target), { what: "the attachment on disk" });
    assert.ok(fs.readFileSync(target).equals(text), "saved byte for byte");
  });

  it("puts opened files on the desktop's recent list, which the empty state shows", async () => {
    const xbel = path.join(process.env.XDG_DATA_HOME, "recently-used.xbel");
    const kept = path.join(dir, "kept.pdf");
    const removed = path.join(dir, "removed.pdf");
    fs.writeFileSync(kept, simplePdf(1));
    fs.writeFileSync(removed, simplePdf(1));
    await app.evalPromise(
      `const t = (await import("${PAGE}")).tabs; t.openPaths(args);`,
      removed,
      kept,
    );
    await waitForRendered(app, "kept.pdf");
    await waitFor(
      () =>
        fs.existsSync(xbel) &&
        ["kept.pdf", "removed.pdf", "with%20attachments.pdf"].every((n) =>
          fs.readFileSync(xbel, "utf8").includes(n),
        ),
      { what: "the opened files in recently-used.xbel" },
    );
    fs.rmSync(removed);
    await closeAllTabs();
    const listed = () =>
      app.exec(`const list = document.getElementById("quellinRecent");
        return list && !list.hidden
          ? [...list.querySelectorAll("button")].map((b) => b.querySelector(".qn-recent-name").textContent)
          : [];`);
    // The list is read again as the last tab closes; a removed file drops out.
    const names = await waitFor(
      async () => {
        const shown = await listed();
        return shown.includes("kept.pdf") && !shown.includes("removed.pdf") ? shown : null;
      },
      { what: "the empty state's recent list, without the removed file" },
    );
    assert.ok(names.includes("with attachments.pdf"));
    assert.ok(!names.includes("inner.pdf"), "an attachment has no file to list");
    if (SHOTS) {
      await app.screenshot(path.join(SHOTS, "recent-empty-state.png"));
    }

    // Reachable by keyboard: focus the first entry and press Enter.
    await app.exec(`document.querySelector("#quellinRecent button").focus(); return true`);
    const first = names[0];
    app.key(app.windowId, "Return");
    await waitForRendered(app, first);

    // File > Open Recent lists the same documents.
    const rows = await app.exec(`document.querySelectorAll(".qn-menu-btn")[0].click();
      return [...document.querySelectorAll(".qn-menu-popup .qn-menu-label")].map((l) => l.textContent.trim());`);
    assert.ok(rows.includes("Open Recent"));
    for (const name of names) {
      assert.ok(rows.includes(name), `${name} in the File menu`);
    }
    app.key(app.windowId, "Escape");
  });
});
