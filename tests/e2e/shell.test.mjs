// The viewer shell in the real window: tabs over the one viewer, every way a
// file comes in, and the keyboard.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { metadataRichPdf, simplePdf } from "../lib/fixtures.mjs";
import { App, APP_BIN, ROOT, processAlive, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import {
  buildFixture,
  dialogsAsked,
  shellState,
  spyOnDialogs,
  waitForRendered,
  withTabs,
} from "./lib/shell.mjs";
import { dragOnScreen } from "./lib/desktop.mjs";

const TITLE_DASH = "\u2014";

describe("launched with three PDFs", () => {
  let app;
  let dir;
  let files;

  before(async () => {
    dir = tempDir("quellin-shell-");
    files = ["a.pdf", "b.pdf", "c.pdf"].map((name, i) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, simplePdf(i + 1));
      return file;
    });
    app = await App.start({ args: files });
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "shows three tabs with the last active and rendered, and names it in the window title",
    { timeout: 60000 },
    async () => {
      const state = await waitForRendered(app, "c.pdf");
      assert.deepEqual(state.tabs, ["a.pdf", "b.pdf", "c.pdf"]);
      assert.deepEqual(state.strip, [
        { text: "a.pdf\u00d7", active: false },
        { text: "b.pdf\u00d7", active: false },
        { text: "c.pdf\u00d7", active: true },
      ]);
      assert.equal(state.pages, 3);
      assert.equal(state.empty, false);
      await waitFor(() => app.title() === `c.pdf ${TITLE_DASH} Quellin PDF`, {
        what: "the window title",
      });
    },
  );

  it(
    "reloads an open file's tab on a second launch, showing its new content",
    { timeout: 60000 },
    async () => {
      fs.writeFileSync(files[2], simplePdf(5));
      const r = spawnSync(APP_BIN, [files[2]], { encoding: "utf8", timeout: 30000 });
      assert.equal(r.status, 0, r.stderr);
      const state = await waitFor(
        async () => {
          const s = await shellState(app);
          return s.pages === 5 && s.rendered ? s : null;
        },
        { what: "the reloaded document" },
      );
      assert.deepEqual(state.tabs, ["a.pdf", "b.pdf", "c.pdf"]);
      assert.equal(state.active, "c.pdf");

      // A second launch naming an inactive tab's file switches to it.
      spawnSync(APP_BIN, [files[0]], { timeout: 30000 });
      await waitForRendered(app, "a.pdf");
      assert.deepEqual((await shellState(app)).tabs, ["a.pdf", "b.pdf", "c.pdf"]);
    },
  );

  it(
    "cycles with Ctrl+Tab and Ctrl+Shift+Tab, wrapping, and closes with Ctrl+W down to the empty state",
    { timeout: 90000 },
    async () => {
      const active = async () => (await shellState(app)).active;
      // a.pdf is active (the previous test); back from the first is the last.
      app.key(app.windowId, "ctrl+shift+Tab");
      await waitFor(async () => (await active()) === "c.pdf", {
        what: "c.pdf after Ctrl+Shift+Tab",
      });
      app.key(app.windowId, "ctrl+Tab");
      await waitFor(async () => (await active()) === "a.pdf", { what: "a.pdf after Ctrl+Tab" });
      app.key(app.windowId, "ctrl+Tab");
      await waitForRendered(app, "b.pdf");

      app.key(app.windowId, "ctrl+w");
      let state = await waitForRendered(app, "c.pdf");
      assert.deepEqual(state.tabs, ["a.pdf", "c.pdf"]);
      app.key(app.windowId, "ctrl+w");
      app.key(app.windowId, "ctrl+w");
      state = await waitFor(
        async () => {
          const s = await shellState(app);
          return s.tabs.length === 0 && s.url === null ? s : null;
        },
        { what: "every tab closed" },
      );
      assert.equal(state.empty, true, "the empty state shows");
      await waitFor(() => app.title() === "Quellin PDF", { what: "the empty title" });
      // With no tab the keys are still taken, and nothing happens.
      app.key(app.windowId, "ctrl+w");
      app.key(app.windowId, "ctrl+s");
      assert.equal((await shellState(app)).tabs.length, 0);
    },
  );
});

// Answers a native dialog with keys and waits until that dialog is gone.
async function answerDialog(app, dialog, ...keys) {
  const key = keys.join("+");
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "--clearmodifiers", ...keys);
  try {
    await waitFor(() => !dialogWindows(app).includes(dialog), {
      what: `the dialog to close after ${key}`,
    });
  } catch (e) {
    execFileSync("import", [
      "-window",
      "root",
      path.join(os.tmpdir(), `quellin-shell-dialog-${key}.png`),
    ]);
    throw e;
  }
}

const dialogWindows = (app) => app.dialogs();

describe("files coming in while the app runs", () => {
  let app;
  let dir;

  before(async () => {
    dir = tempDir("quellin-intake-");
    app = await App.start();
    await spyOnDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("starts with the empty state and no document", { timeout: 30000 }, async () => {
    const state = await shellState(app);
    assert.deepEqual(state.tabs, []);
    assert.equal(state.url, null);
    assert.equal(state.empty, true);
    assert.equal(app.title(), "Quellin PDF");
  });

  it("opens two files at once from the Open dialog", { timeout: 90000 }, async () => {
    const folder = path.join(dir, "chosen");
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, "one.pdf"), simplePdf(1));
    fs.writeFileSync(path.join(folder, "two.pdf"), simplePdf(2));
    fs.writeFileSync(path.join(folder, "notes.txt"), "not a PDF\n");
    app.key(app.windowId, "ctrl+o");
    const dialog = await app.waitForDialog("Open");
    xdotool("windowfocus", "--sync", dialog);
    // Into the folder by its typed path, then every file the PDF filter shows.
    for (const step of ["ctrl+l", { type: `${folder}/` }, "Return", "ctrl+a", "Return"]) {
      if (typeof step === "string") {
        xdotool("key", "--clearmodifiers", step);
      } else {
        xdotool("type", "--delay", "10", step.type);
      }
      await sleep(400);
    }
    const state = await waitForRendered(app, "two.pdf");
    assert.deepEqual(state.tabs, ["one.pdf", "two.pdf"]);
    await waitFor(() => app.title() === `two.pdf ${TITLE_DASH} Quellin PDF`, { what: "the title" });
  });

  it(
    "shows the native Open dialog for Open in pdf.js's secondary menu",
    { timeout: 60000 },
    async () => {
      // The menu bar replaces that menu, so its toggle is hidden; the item is
      // still wired, and a click on it must reach the native dialog.
      await app.client.executeScript('document.getElementById("secondaryOpenFile").click();', []);
      const dialog = await app.waitForDialog("Open");
      await answerDialog(app, dialog, "Escape");
      assert.deepEqual(
        (await shellState(app)).tabs,
        ["one.pdf", "two.pdf"],
        "cancelling opens nothing",
      );
    },
  );

  it("opens the PDFs of a real drop and skips the text file", { timeout: 90000 }, async () => {
    const dropped = ["drop one.pdf", "drop two.pdf", "readme.txt"].map((name) =>
      path.join(dir, name),
    );
    fs.writeFileSync(dropped[0], simplePdf(1));
    fs.writeFileSync(dropped[1], simplePdf(1));
    fs.writeFileSync(dropped[2], "text\n");
    const SOURCE = { x: 1180, y: 100 };
    const grip = [SOURCE.x + 100, SOURCE.y + 100];
    const source = spawn(
      buildFixture("drag_source", "gtk+-3.0"),
      [String(SOURCE.x), String(SOURCE.y), ...dropped],
      {
        stdio: ["ignore", "pipe", "inherit"],
      },
    );
    let output = "";
    source.stdout.on("data", (d) => (output += d.toString()));
    try {
      await waitFor(() => output.includes("ready"), { what: "the drag source" });
      await dragOnScreen(grip, [
        [1050, 250],
        [600, 400],
        [500, 300],
      ]);
      await waitFor(() => output.includes("end"), { what: "the drag to end" });
    } finally {
      source.kill();
    }
    const state = await waitForRendered(app, "drop two.pdf");
    assert.deepEqual(state.tabs, ["one.pdf", "two.pdf", "drop one.pdf", "drop two.pdf"]);
  });

  it(
    "keeps a damaged file as the active tab over an empty viewer, says so, and keeps working",
    { timeout: 90000 },
    async () => {
      const damaged = path.join(dir, "damaged.pdf");
      fs.writeFileSync(damaged, "%PDF-1.7\nthis is not a PDF body\n");
      spawnSync(APP_BIN, [damaged], { timeout: 30000 });
      const dialog = await app.waitForDialog("Quellin PDF");
      const message = await waitFor(
        async () => (await dialogsAsked(app)).find((d) => d.kind === "messageDialog"),
        {
          what: "the error message",
        },
      );
      assert.match(message.text, /^Couldn't open damaged\.pdf\.\n\n\S/);
      assert.deepEqual(message.options, { title: "Quellin PDF", kind: "error" });
      assert.ok(
        app.consoleErrors().some((l) => l.includes("Quellin PDF: failed to open")),
        "a console line",
      );
      let state = await shellState(app);
      assert.equal(state.active, "damaged.pdf");
      assert.equal(state.url, null);
      await answerDialog(app, dialog, "Return");
      app.key(app.windowId, "ctrl+shift+Tab");
      state = await waitForRendered(app, "drop two.pdf");
      assert.equal(state.tabs.length, 5);
    },
  );

  it("shows a file name that looks like markup as text", { timeout: 90000 }, async () => {
    const name = "<img src=x onerror=alert(1)>.pdf";
    const file = path.join(dir, name);
    fs.writeFileSync(file, simplePdf(1));
    spawnSync(APP_BIN, [file], { timeout: 30000 });
    const state = await waitForRendered(app, name);
    assert.equal(state.strip.at(-1).text, `${name}\u00d7`);
    assert.equal(
      await app.exec(
        `return document.querySelectorAll("#quellinMenuBar img, #quellinTabBar img").length`,
      ),
      0,
    );
    await waitFor(() => app.title() === `${name} ${TITLE_DASH} Quellin PDF`, { what: "the title" });
    // Its name in a question: unsaved bookmark edits make closing it ask.
    await withTabs(app, `t.activeTab().bookmarksDirty = true; t.updateChrome(); return true;`);
    await waitFor(() => app.title() === `* ${name} ${TITLE_DASH} Quellin PDF`, {
      what: "the starred title",
    });
    app.key(app.windowId, "ctrl+w");
    const dialog = await app.waitForDialog("Quellin PDF");
    const asked = await dialogsAsked(app);
    assert.equal(
      asked.at(-1).text,
      `"${name}" has bookmark changes that were not saved into the PDF. Close it anyway?`,
    );
    await answerDialog(app, dialog, "Escape");
    assert.equal((await shellState(app)).active, name, "Cancel keeps the tab");
    assert.deepEqual(dialogWindows(app), [], "no alert ran");
  });

  it(
    "opens a PDF with document-level JavaScript without running it",
    { timeout: 60000 },
    async () => {
      const file = path.join(dir, "scripted.pdf");
      fs.writeFileSync(file, metadataRichPdf().bytes);
      spawnSync(APP_BIN, [file], { timeout: 30000 });
      await waitForRendered(app, "scripted.pdf");
      await sleep(2000);
      assert.deepEqual(dialogWindows(app), [], "the scripts' alerts never show");
      assert.equal(await app.exec(`return PDFViewerApplication.pdfScriptingManager.ready`), false);
    },
  );
});

describe("unsaved edits", () => {
  let app;
  let dir;
  let files;
  let before_;

  const listing = () =>
    Object.fromEntries(
      fs.readdirSync(dir).map((n) => [n, fs.readFileSync(path.join(dir, n)).toString("latin1")]),
    );
  const clickTab = async (name) => {
    const el = await app.client.findElement(
      "css selector",
      `#quellinTabBar [data-tab-id="${files.indexOf(name) + 1}"] .qn-tab-name`,
    );
    await app.client.elementClick(Object.values(el)[0]);
  };
  const highlights = () => app.exec(`return document.querySelectorAll(".highlightEditor").length`);

  // Draws a free highlight across the first page with the pointer.
  async function drawHighlight() {
    const button = await app.client.findElement("css selector", "#editorHighlightButton");
    await app.client.elementClick(Object.values(button)[0]);
    await waitFor(
      () => app.exec(`return PDFViewerApplication.pdfViewer.annotationEditorMode === 9`),
      { what: "the highlight tool" },
    );
    xdotool("mousemove", "--sync", "300", "300");
    xdotool("mousedown", "1");
    for (let x = 300; x <= 600; x += 30) {
      xdotool("mousemove", String(x), String(300 + (x - 300) / 10));
      await sleep(30);
    }
    xdotool("mouseup", "1");
    await waitFor(
      () => app.exec(`return PDFViewerApplication._annotationStorageModified === true`),
      { what: "the document to count as edited" },
    );
    assert.ok((await highlights()) > 0);
  }

  before(async () => {
    dir = tempDir("quellin-guards-");
    files = ["a.pdf", "b.pdf"];
    for (const name of files) {
      fs.writeFileSync(path.join(dir, name), simplePdf(2));
    }
    app = await App.start({ args: files.map((n) => path.join(dir, n)) });
    await spyOnDialogs(app);
    await waitForRendered(app, "b.pdf");
    before_ = listing();
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "asks before a tab switch drops a highlight: Escape and Return keep it, Discard switches and writes nothing",
    { timeout: 120000 },
    async () => {
      await drawHighlight();
      await clickTab("a.pdf");
      let dialog = await app.waitForDialog("Quellin PDF");
      const question =
        '"b.pdf" has edits that were not saved into the PDF, and they are lost when you switch to another tab. Continue?';
      const asked = await dialogsAsked(app);
      assert.deepEqual(asked.at(-1), {
        kind: "confirmDialog",
        text: question,
        options: {
          title: "Quellin PDF",
          kind: "warning",
          okLabel: "Discard",
          cancelLabel: "Cancel",
        },
      });
      // Neither Escape nor Return drops the work: Cancel is the default.
      for (const key of ["Escape", "Return"]) {
        if (key !== "Escape") {
          await clickTab("a.pdf");
          dialog = await app.waitForDialog("Quellin PDF");
        }
        await answerDialog(app, dialog, key);
        const state = await shellState(app);
        assert.equal(state.active, "b.pdf", key);
        assert.ok((await highlights()) > 0, `the highlight is still there after ${key}`);
      }

      await clickTab("a.pdf");
      dialog = await app.waitForDialog("Quellin PDF");
      // Discard has to be chosen: Tab moves from Cancel to it.
      await answerDialog(app, dialog, "Tab", "Return");
      await waitForRendered(app, "a.pdf");
      assert.deepEqual(dialogWindows(app), [], "no Save dialog");
      assert.deepEqual(listing(), before_, "nothing was written");

      await clickTab("b.pdf");
      await waitForRendered(app, "b.pdf");
      assert.equal(await highlights(), 0, "the highlight is gone after coming back");
      assert.equal((await dialogsAsked(app)).length, 3, "switching without edits asks nothing");
    },
  );

  it(
    "asks the many-tabs question before the window closes, and Cancel keeps everything",
    { timeout: 120000 },
    async () => {
      await drawHighlight();
      await withTabs(app, `t.tabs[0].bookmarksDirty = true; t.updateChrome(); return true;`);
      const closer = path.join(tempDir("quellin-fixture-"), "close_request");
      const flags = execFileSync("pkg-config", ["--cflags", "--libs", "x11"], { encoding: "utf8" })
        .trim()
        .split(/\s+/);
      execFileSync("cc", [
        "-Wall",
        "-o",
        closer,
        path.join(ROOT, "tests", "e2e", "fixtures", "close_request.c"),
        ...flags,
      ]);
      execFileSync(closer, [app.windowId]);
      const dialog = await app.waitForDialog("Quellin PDF");
      assert.equal(
        (await dialogsAsked(app)).at(-1).text,
        "2 open PDFs have changes that were not saved. Close anyway?",
      );
      await answerDialog(app, dialog, "Escape");
      await sleep(500);
      assert.ok(processAlive(app.pid), "the app still runs");
      const state = await shellState(app);
      assert.deepEqual(state.tabs, ["a.pdf", "b.pdf"]);
      assert.equal(state.active, "b.pdf");
      assert.ok((await highlights()) > 0);
      assert.deepEqual(listing(), before_);
    },
  );
});
