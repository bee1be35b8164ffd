// Saving in the real app: Save and Save As from the keyboard, the native Save
// dialog answered with xdotool, and every written file checked on disk with
// qpdf, mutool and byte comparisons.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../lib/fixtures.mjs";
import { formPdf } from "./lib/documents.mjs";
import { APP_BIN, App, focusWindow, tempDir, tryXdotool, waitFor, xdotool } from "../lib/app.mjs";
import { dialogsAsked, shellState, spyOnDialogs } from "./lib/shell.mjs";
import { dragPointer } from "./lib/desktop.mjs";
import { makeReadOnly, spyOnSaveDialogs } from "./lib/features.mjs";

function qpdfCheck(file) {
  const r = spawnSync("qpdf", ["--check", file], { encoding: "utf8" });
  assert.equal(r.status, 0, `qpdf --check ${file}:\n${r.stdout}${r.stderr}`);
}

function mutoolShow(file, what) {
  const r = spawnSync("mutool", ["show", file, what], { encoding: "utf8" });
  assert.equal(r.status, 0, `mutool show ${file} ${what}: ${r.stderr}`);
  return r.stdout;
}

// mutool's object paths count array entries from 1.
const FIRST_ANNOT = "trailer/Root/Pages/Kids/1/Annots/1";

function pageCount(file) {
  const r = spawnSync("qpdf", ["--show-npages", file], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return Number(r.stdout.trim());
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

function isPrefix(prefix, bytes) {
  return bytes.length >= prefix.length && bytes.subarray(0, prefix.length).equals(prefix);
}

// Everything the tests read from the page in one call.
const PAGE_STATE = `
  const app = window.PDFViewerApplication;
  const toast = document.getElementById("quellinToast");
  return {
    loaded: Boolean(app.pdfDocument) && app.pdfViewer.pagesCount > 0,
    docMark: app.pdfDocument ? app.pdfDocument.__e2eMark ?? null : null,
    pages: app.pdfViewer.pagesCount,
    edits: app.pdfDocument ? app.pdfDocument.annotationStorage.size : 0,
    toast: toast ? { text: toast.textContent, shown: toast.classList.contains("qn-show") } : null,
  };`;

describe("saving", () => {
  let app;
  let dir;
  let file;

  const state = () => app.exec(PAGE_STATE);

  // Marks the viewer's current document object, so a reload shows as a new
  // object without the mark.
  const markDocument = (mark) =>
    app.exec(`PDFViewerApplication.pdfDocument.__e2eMark = arguments[0]; return true`, mark);

  async function waitLoaded(what = "the document to load") {
    return waitFor(
      async () => {
        const s = await state();
        return s.loaded && s.docMark === null ? s : null;
      },
      { what },
    );
  }

  // Opens `target` as the active tab the way a second launch with a file
  // argument does: the running app receives the path and opens a tab.
  async function openFile(target) {
    await markDocument("before-open");
    const r = spawnSync(APP_BIN, [target], { encoding: "utf8", timeout: 20000, env: process.env });
    assert.equal(r.status, 0, r.stderr);
    await waitFor(() => app.title().startsWith(`${path.basename(target)} — `), {
      what: `${target}'s tab`,
    });
    return waitLoaded(`${target} to load`);
  }

  async function loadedBytes() {
    const r = await app.evalPromise(`const bytes = await PDFViewerApplication.pdfDocument.getData();
      let binary = ""; for (const b of bytes) { binary += String.fromCharCode(b); } return btoa(binary);`);
    return Buffer.from(r.value, "base64");
  }

  function otherWindows() {
    return tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
      .split("\n")
      .filter((id) => id && id !== app.windowId);
  }

  async function waitDialogGone(dialog) {
    await waitFor(() => !otherWindows().includes(dialog), { what: "the dialog to close" });
  }

  const press = (...keys) => app.key(app.windowId, ...keys);

  // What the tab's guard would name as unsaved, or null.
  const unsavedSummary = async () =>
    (
      await app.evalPromise(`const { unsaved: u, tabs: t } = await import("quellin://localhost/web/quellin.js");
        return u.unsavedSummary(t.activeTab(), t.activeTab());`)
    ).value;

  // Hides the toast and clears its text, so the next one shows as new.
  const resetToast = () =>
    app.exec(`const t = document.getElementById("quellinToast");
      if (t) { t.classList.remove("qn-show"); t.textContent = ""; } return true`);

  // Waits for the toast of a save over the open file and for the reload that
  // follows it. The two are awaited one after the other: on a busy machine
  // the reload may end after the toast has hidden again (it keeps its text).
  async function waitSavedAndReloaded(name) {
    const toast = await waitFor(
      async () => {
        const t = (await state()).toast;
        return t && t.text !== "" ? t : null;
      },
      { what: "the toast" },
    );
    assert.equal(toast.text, `Saved ${name}`);
    return waitLoaded("the reload after the save");
  }

  // Draws a free highlight across the empty lower part of page 1, `y` pixels
  // below the page's centre.
  async function drawHighlight(y = 150) {
    const edits = (await state()).edits;
    // The editing tools are enabled once the first page has rendered.
    await waitFor(
      () => app.exec(`return document.getElementById("editorHighlightButton").disabled === false`),
      {
        what: "the highlight tool to be enabled",
      },
    );
    await app.exec(`document.getElementById("editorHighlightButton").click(); return true`);
    await waitFor(
      () => app.exec(`return PDFViewerApplication.pdfViewer.annotationEditorMode !== 0`),
      {
        what: "the highlight tool",
      },
    );
    const page = await app.client.findElement("css selector", '.page[data-page-number="1"]');
    await dragPointer(app, page[ELEMENT], { x: -100, y }, [
      { x: 80, y: 10 },
      { x: 80, y: 10 },
    ]);
    await waitFor(async () => (await state()).edits > edits, {
      what: "the highlight in the annotation storage",
    });
    // Leave the tool, so the keyboard goes to the page again. Leaving stores
    // the drawing once more (pdf.js marks the document modified again), so a
    // save starts only once the tool is left.
    await app.evalPromise(`const bus = PDFViewerApplication.eventBus;
      const left = new Promise((resolve) => {
        const done = (e) => {
          if (e.mode === 0) {
            bus.off("annotationeditormodechanged", done);
            resolve();
          }
        };
        bus.on("annotationeditormodechanged", done);
      });
      document.getElementById("editorHighlightButton").click();
      await left;`);
  }

  // Adds an ink stroke on page 1 to the document's annotation storage, under
  // the key prefix of pdf.js's new annotations, as the drawing tools store
  // theirs but without a tool: pdf.js's editors may take the focus and their
  // tool back on a busy machine after the tool is left, which the tests that
  // only need an edit to save must not depend on.
  async function addStroke(y = 150) {
    const edits = (await state()).edits;
    await app.exec(
      `const storage = PDFViewerApplication.pdfDocument.annotationStorage;
      const top = 300 - arguments[0] / 2;
      storage.setValue("pdfjs_internal_editor_e2e" + storage.size, {
        annotationType: 15,
        color: [255, 0, 0],
        thickness: 3,
        opacity: 1,
        paths: { lines: [[NaN, NaN, NaN, NaN, 100, top, NaN, NaN, NaN, NaN, 200, top + 50]], points: [[100, top, 200, top + 50]] },
        pageIndex: 0,
        rect: [97, top - 3, 203, top + 53],
        rotation: 0,
      });
      return true`,
      y,
    );
    await waitFor(async () => (await state()).edits > edits, { what: "the stroke in the storage" });
  }

  async function annotationSubtypes() {
    const r = await app.evalPromise(
      `const page = await PDFViewerApplication.pdfDocument.getPage(1);
       return (await page.getAnnotations()).map((a) => a.subtype);`,
    );
    return r.value;
  }

  before(async () => {
    dir = tempDir("quellin-save-");
    file = path.join(dir, "x.pdf");
    fs.writeFileSync(file, simplePdf(2));
    app = await App.start({ args: [file] });
    await waitLoaded();
    // Record what the page asks of the dialogs, while the real ones show.
    await spyOnDialogs(app);
    await spyOnSaveDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "Save writes a drawn highlight into the tab's own file and reloads it from there",
    { timeout: 60000 },
    async () => {
      const before = fs.readFileSync(file);
      assert.ok((await loadedBytes()).equals(before));

      await drawHighlight();
      await markDocument("edited");
      press("ctrl+s");
      const s = await waitSavedAndReloaded("x.pdf");
      assert.deepEqual(otherWindows(), [], "no dialog was shown");

      const after = fs.readFileSync(file);
      assert.ok(
        isPrefix(before, after) && after.length > before.length,
        "an incremental update of the loaded bytes",
      );
      qpdfCheck(file);
      // A free-hand highlight is written as an ink annotation.
      assert.match(mutoolShow(file, FIRST_ANNOT), /\/Subtype\s*\/Ink/);
      assert.deepEqual(fs.readdirSync(dir), ["x.pdf"], "no temporary file remains");

      // The viewer now shows the file as written: its highlight comes from disk.
      assert.ok((await loadedBytes()).equals(after));
      assert.deepEqual(await annotationSubtypes(), ["Ink"]);
      assert.equal(s.edits, 0, "nothing counts as unsaved after the reload");

      // The toast hides three seconds later.
      await waitFor(async () => (await state()).toast.shown === false, {
        timeout: 6000,
        what: "the toast to hide",
      });
    },
  );

  it("Save without edits rewrites the loaded bytes unchanged", { timeout: 60000 }, async () => {
    const before = fs.readFileSync(file);
    const inode = fs.statSync(file).ino;
    await resetToast();
    await markDocument("unedited");
    press("ctrl+s");
    await waitSavedAndReloaded("x.pdf");
    assert.notEqual(fs.statSync(file).ino, inode, "the file was replaced");
    assert.ok(fs.readFileSync(file).equals(before));
  });

  it(
    "Save As proposes the tab's path, writes elsewhere and keeps the tab; cancelling writes nothing",
    { timeout: 90000 },
    async () => {
      const before = fs.readFileSync(file);
      await addStroke(220);
      await markDocument("kept");
      await resetToast();
      press("ctrl+shift+s");
      let dialog = await app.waitForDialog("Save");
      assert.deepEqual(await app.exec(`return window.__saveDialogs.at(-1)`), {
        defaultPath: file,
        filters: [{ name: "PDF", extensions: ["pdf"] }],
      });
      // The name field holds the tab's file name with the base name selected:
      // replace "x" and keep the folder and the extension the dialog proposes.
      focusWindow(dialog);
      xdotool("type", "--delay", "20", "x copy");
      await sleep(200);
      app.key(dialog, "Return");
      await waitDialogGone(dialog);
      const copy = path.join(dir, "x copy.pdf");
      await waitFor(async () => (await state()).toast?.text === "Saved x copy.pdf", {
        what: "the toast",
      });
      const written = fs.readFileSync(copy);
      assert.ok(isPrefix(before, written) && written.length > before.length);
      qpdfCheck(copy);
      assert.match(mutoolShow(copy, FIRST_ANNOT), /\/Subtype\s*\/Ink/);
      assert.ok(fs.readFileSync(file).equals(before), "the tab's own file is untouched");
      const s = await state();
      assert.equal(s.docMark, "kept", "the viewer kept its document");
      assert.ok(app.title().startsWith("x.pdf — "));
      const shell = await shellState(app);
      assert.deepEqual([shell.tabs, shell.active], [["x.pdf"], "x.pdf"]);

      const listing = fs.readdirSync(dir).sort();
      press("ctrl+shift+s");
      dialog = await app.waitForDialog("Save");
      app.key(dialog, "Escape");
      await waitDialogGone(dialog);
      await sleep(500);
      assert.deepEqual(fs.readdirSync(dir).sort(), listing, "nothing written");
      assert.equal((await state()).docMark, "kept");
    },
  );

  it(
    "a failed write over the open file shows the host's message and keeps the document with its edit for Save As",
    { timeout: 90000 },
    async (t) => {
      const folder = path.join(dir, "locked");
      fs.mkdirSync(folder);
      const locked = path.join(folder, "locked.pdf");
      fs.writeFileSync(locked, simplePdf(1));
      const before = fs.readFileSync(locked);
      const unlock = makeReadOnly(folder);
      if (!unlock) {
        t.skip("no way to make a folder read-only for this user");
        return;
      }
      try {
        await openFile(locked);
        await addStroke();
        await markDocument("unsaved");
        const lines = app.output.length;
        press("ctrl+s");
        const dialog = await app.waitForDialog("Quellin PDF");
        await waitFor(
          () => /Quellin PDF: save failed .*\(os error (13|30)\)/.test(app.output.slice(lines)),
          {
            what: "the console line with the host's message",
          },
        );
        const asked = (await dialogsAsked(app)).at(-1);
        assert.equal(asked.kind, "messageDialog");
        assert.match(asked.text, /^Couldn't save the PDF\.\n\n.+ \(os error (13|30)\)$/);
        assert.deepEqual(asked.options, { title: "Quellin PDF", kind: "error" });
        app.key(dialog, "Return");
        await waitDialogGone(dialog);
        await sleep(500);
        assert.ok(fs.readFileSync(locked).equals(before), "the file is as it was");
        assert.deepEqual(fs.readdirSync(folder), ["locked.pdf"]);
        // The document stays open with its edit, which still counts.
        assert.equal((await state()).docMark, "unsaved");
        assert.equal(await unsavedSummary(), "edits");

        // Save As elsewhere writes the edit.
        const elsewhere = path.join(dir, "rescued.pdf");
        press("ctrl+shift+s");
        const chooser = await app.waitForDialog("Save");
        focusWindow(chooser);
        xdotool("key", "--clearmodifiers", "ctrl+a");
        xdotool("type", "--delay", "20", elsewhere);
        await sleep(200);
        app.key(chooser, "Return");
        await waitDialogGone(chooser);
        await waitFor(() => fs.existsSync(elsewhere), { what: "the rescued file" });
        await waitFor(async () => (await state()).toast?.text === "Saved rescued.pdf", {
          what: "the toast",
        });
        qpdfCheck(elsewhere);
        assert.ok(isPrefix(before, fs.readFileSync(elsewhere)), "the opened file plus the edit");
        assert.match(mutoolShow(elsewhere, FIRST_ANNOT), /\/Subtype\s*\/Ink/);
        assert.equal(await unsavedSummary(), null, "written somewhere, the edit no longer counts");
      } finally {
        unlock();
      }
    },
  );

  it(
    "a file another program changed since it was opened: Save asks, Return and Cancel keep both versions, Replace writes ours",
    { timeout: 120000 },
    async () => {
      const shared = path.join(dir, "shared.pdf");
      const ours = simplePdf(1);
      fs.writeFileSync(shared, ours);
      await openFile(shared);
      await addStroke();
      await markDocument("edited");
      // Another program saves its own version meanwhile.
      const theirs = simplePdf(3);
      fs.writeFileSync(shared, theirs);

      const asked = (await dialogsAsked(app)).length;
      for (const keys of [["Return"], ["Escape"]]) {
        press("ctrl+s");
        const dialog = await app.waitForDialog("Quellin PDF");
        assert.deepEqual((await dialogsAsked(app)).at(-1), {
          kind: "confirmDialog",
          text: "\u201cshared.pdf\u201d was changed by another program since it was opened. Replace it with your version?",
          options: {
            title: "Quellin PDF",
            kind: "warning",
            okLabel: "Replace",
            cancelLabel: "Cancel",
          },
        });
        app.key(dialog, ...keys);
        await waitDialogGone(dialog);
        await sleep(500);
        assert.ok(fs.readFileSync(shared).equals(theirs), `${keys}: nothing written`);
        assert.equal((await state()).docMark, "edited", `${keys}: the document stays`);
        assert.equal(await unsavedSummary(), "edits", `${keys}: the edit still counts`);
        assert.deepEqual(otherWindows(), [], `${keys}: nothing more is asked`);
      }
      assert.equal((await dialogsAsked(app)).length, asked + 2);

      // Replace (Tab moves from Cancel to it) writes our version.
      await resetToast();
      press("ctrl+s");
      const dialog = await app.waitForDialog("Quellin PDF");
      app.key(dialog, "Tab", "Return");
      await waitDialogGone(dialog);
      await waitSavedAndReloaded("shared.pdf");
      const written = fs.readFileSync(shared);
      qpdfCheck(shared);
      assert.ok(isPrefix(ours, written), "the file as opened plus the edit");
      assert.equal(pageCount(shared), 1);
      assert.match(mutoolShow(shared, FIRST_ANNOT), /\/Subtype\s*\/Ink/);
      assert.deepEqual(
        fs.readdirSync(dir).filter((n) => n.endsWith(".qn-saving")),
        [],
      );

      // Our own save is the version the next save expects: no question.
      await resetToast();
      await addStroke(200);
      press("ctrl+s");
      await waitSavedAndReloaded("shared.pdf");
      assert.equal((await dialogsAsked(app)).length, asked + 3);

      // Without edits, a changed file is never replaced, nor asked about:
      // the tab shows the other program's version.
      // The reload that follows the change on disk may come too: both show
      // that version, one after the other.
      fs.writeFileSync(shared, theirs);
      await markDocument("unedited");
      press("ctrl+s");
      const shown = async () => {
        const s = await state();
        return s.loaded && s.docMark === null && s.pages === 3 ? s : null;
      };
      await waitFor(shown, { what: "the tab to show the changed file" });
      await sleep(1500);
      await waitFor(shown, { what: "the tab to show the changed file after the reload" });
      assert.ok(fs.readFileSync(shared).equals(theirs));
      assert.equal((await dialogsAsked(app)).length, asked + 3);
    },
  );

  it(
    "page edits, then Save, rebuild the file with a page fewer; Export selected proposes a -pages file",
    { timeout: 90000 },
    async (t) => {
      const pages = path.join(dir, "pages.pdf");
      fs.writeFileSync(pages, simplePdf(3));
      await openFile(pages);
      await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
      const thumbBox = async (n) =>
        waitFor(
          async () => {
            const found = await app.client.findElements(
              "css selector",
              `.thumbnail[page-number="${n}"] input[type="checkbox"]`,
            );
            return found.length ? found[0][ELEMENT] : null;
          },
          { what: `page ${n}'s check box` },
        );
      await app.client.elementClick(await thumbBox(2));
      // The Pages panel's Manage menu and the page context menu both send this.
      await app.exec(
        `PDFViewerApplication.eventBus.dispatch("editingaction", { source: null, name: "deletePage" }); return true`,
      );
      await waitFor(
        () => app.exec(`return PDFViewerApplication.pdfThumbnailViewer.hasStructuralChanges()`),
        {
          what: "the page deletion",
        },
      );
      await markDocument("pages edited");
      await resetToast();
      press("ctrl+s");
      const s = await waitSavedAndReloaded("pages.pdf");
      assert.deepEqual(otherWindows(), []);
      qpdfCheck(pages);
      assert.equal(pageCount(pages), 2);
      assert.equal(s.pages, 2);
      assert.match(
        spawnSync("mutool", ["draw", "-F", "txt", pages], { encoding: "utf8" }).stdout,
        /Page 1[\s\S]*Page 3/,
      );

      if (!(await app.exec(`return typeof window.quellinOnExtractSave === "function"`))) {
        t.skip("the Pages panel's export notice is not installed in this build");
        return;
      }
      await app.client.elementClick(await thumbBox(1));
      await app.exec(
        `PDFViewerApplication.eventBus.dispatch("editingaction", { source: null, name: "savePage" }); return true`,
      );
      const dialog = await app.waitForDialog("Save");
      assert.equal(
        await app.exec(`return window.__saveDialogs.at(-1).defaultPath`),
        path.join(dir, "pages-pages.pdf"),
      );
      app.key(dialog, "Return");
      await waitDialogGone(dialog);
      const exported = path.join(dir, "pages-pages.pdf");
      await waitFor(() => fs.existsSync(exported), { what: "the exported file" });
      qpdfCheck(exported);
      assert.equal(pageCount(exported), 1);
      assert.equal(pageCount(pages), 2, "the open file is untouched");
    },
  );

  it(
    "a second Save while one runs does nothing, and a path with spaces and non-ASCII letters round-trips",
    { timeout: 90000 },
    async () => {
      const folder = path.join(dir, "Ordner mit Ü");
      fs.mkdirSync(folder);
      const name = "Grüße Bericht 2.pdf";
      const target = path.join(folder, name);
      fs.writeFileSync(target, simplePdf(1));
      const before = fs.readFileSync(target);
      await openFile(target);
      await addStroke();
      await markDocument("edited");
      await resetToast();
      // Two presses within one turn of the page: the second comes while the
      // first save is still running.
      await app.exec(`for (let i = 0; i < 2; i++) {
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true }));
      } return true`);
      await waitSavedAndReloaded(name);
      await sleep(1000);
      assert.deepEqual(otherWindows(), [], "no Save dialog for the second press");
      const after = fs.readFileSync(target);
      assert.ok(isPrefix(before, after));
      const updates = after.subarray(before.length).toString("latin1").match(/%%EOF/g);
      assert.equal(updates.length, 1, "one incremental update, written once");
      qpdfCheck(target);
      assert.deepEqual(
        fs.readdirSync(folder, { encoding: "buffer" }).map((b) => b.toString("hex")),
        [Buffer.from(name).toString("hex")],
      );
    },
  );

  it(
    "typed form values and a drawn signature survive Save and reopen",
    { timeout: 90000 },
    async () => {
      const form = path.join(dir, "form.pdf");
      fs.writeFileSync(form, formPdf());
      await openFile(form);
      await waitFor(
        () =>
          app.exec(`return document.getElementById("editorSignatureButton").disabled === false`),
        {
          what: "the signature tool to be enabled",
        },
      );
      const input = await app.client.findElement("css selector", ".annotationLayer input");
      await app.client.elementClick(input[ELEMENT]);
      await app.client.elementSendKeys(input[ELEMENT], "Ann Example");

      // Draw a signature in pdf.js's signature dialog and add it to the page.
      const click = (id) =>
        app.exec(`document.getElementById(arguments[0]).click(); return true`, id);
      await click("editorSignatureButton");
      await waitFor(
        () => app.exec(`return !document.getElementById("editorSignatureAddSignature").disabled`),
        {
          what: "the add-signature button",
        },
      );
      await click("editorSignatureAddSignature");
      await waitFor(() => app.exec(`return document.getElementById("addSignatureDialog").open`), {
        what: "the signature dialog",
      });
      await click("addSignatureDrawButton");
      const pad = await app.client.findElement("css selector", "#addSignatureDraw");
      await dragPointer(app, pad[ELEMENT], { x: -80, y: 0 }, [
        { x: 40, y: -20 },
        { x: 40, y: 40 },
        { x: 40, y: -20 },
      ]);
      await waitFor(
        () => app.exec(`return !document.getElementById("addSignatureAddButton").disabled`),
        {
          what: "the drawn signature",
        },
      );
      await click("addSignatureAddButton");
      await waitFor(
        () => app.exec(`return document.querySelectorAll(".signatureEditor").length === 1`),
        {
          what: "the signature on the page",
        },
      );
      // Leave the signature tool, so the keyboard goes to the page again.
      await click("editorSignatureButton");

      await markDocument("signed");
      await resetToast();
      press("ctrl+s");
      await waitSavedAndReloaded("form.pdf");
      qpdfCheck(form);
      assert.match(mutoolShow(form, FIRST_ANNOT), /\/V\s*\(Ann Example\)/);
      const subtypes = await annotationSubtypes();
      assert.equal(subtypes.length, 2, `the field and the signature: ${subtypes}`);
      assert.ok(subtypes.includes("Widget"));
      // The reopened page shows the value from the file.
      const value = await waitFor(
        () =>
          app.exec(
            `const i = document.querySelector(".annotationLayer input"); return i && i.value`,
          ),
        { what: "the field's value" },
      );
      assert.equal(value, "Ann Example");
    },
  );
});
