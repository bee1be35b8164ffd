// Combining files in the real window: pages of another PDF inserted through the
// Pages menu and the native Open dialog, then page edits and a save; the saved
// file is checked with qpdf and mutool (page order, outline, links). A locked
// file asks for its password; a damaged one is reported and inserts nothing.
// Screenshots are kept in $QUELLIN_SCREENSHOTS when it is set.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { combiningPdfs, encrypted, simplePdf } from "../lib/fixtures.mjs";
import { qpdfCheck, qpdfStructure, run } from "../lib/pdf-tools.mjs";
import { App, focusWindow, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import {
  clickAt,
  elementCentre,
  goToPage,
  inPage,
  markDocument,
  openFiles,
  waitDialogGone,
  waitLoaded,
} from "./lib/features.mjs";
import { dropFiles } from "./lib/drag.mjs";
import { dialogsAsked, shellState, spyOnDialogs } from "./lib/shell.mjs";

const SHOTS = process.env.QUELLIN_SCREENSHOTS || null;

const thumb = (n) => `#thumbnailsView .thumbnail[page-number="${n}"]`;

/** Each page's text as mutool reads it. */
function pageTexts(file) {
  return run("mutool", ["draw", "-F", "txt", file])
    .split("\f")
    .map((text) => text.replace(/\s+/g, " ").trim())
    .filter(Boolean);
}

describe("combining files", () => {
  let app;
  let dir;

  before(async () => {
    dir = tempDir();
    app = await App.start();
    await spyOnDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const pagesCount = () => app.exec(`return PDFViewerApplication.pdfViewer.pagesCount`);

  // The text of each page in the viewer's order.
  async function pageLabels() {
    const r = await app.evalPromise(`
      const app = PDFViewerApplication;
      const texts = [];
      for (let i = 1; i <= app.pdfViewer.pagesCount; i++) {
        const view = app.pdfViewer.getPageView(i - 1);
        const page = view.pdfPage ?? (await app.pdfDocument.getPage(view.id));
        const content = await page.getTextContent();
        texts.push(content.items.map((item) => item.str).join(" ").trim());
      }
      return texts;`);
    if (r.error) {
      throw new Error(r.error);
    }
    return r.value;
  }

  // Opens the Pages panel and waits for `count` thumbnails.
  async function showPages(count) {
    await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
    await waitFor(
      () => app.exec(`return document.querySelectorAll("#thumbnailsView .thumbnail").length`),
      { what: "the thumbnails" },
    );
    await waitFor(async () => (await pagesCount()) === count, { what: `${count} pages` });
    // The sidebar slides in; clicks land once it stands still.
    await sleep(800);
  }

  // Answers the native Open dialog with a typed path.
  async function answerOpen(file) {
    const dialog = await app.waitForDialog("Open");
    focusWindow(dialog);
    xdotool("key", "--clearmodifiers", "ctrl+l");
    await sleep(300);
    xdotool("type", "--delay", "10", file);
    await sleep(300);
    xdotool("key", "--clearmodifiers", "Return");
    await waitDialogGone(app, dialog);
  }

  // Right-clicks page `n` in the Pages panel and chooses "Insert Pages from File…".
  async function insertViaMenu(n) {
    for (let attempt = 0; ; attempt++) {
      const { x, y } = await elementCentre(app, thumb(n));
      await clickAt(app, x, y, 3);
      const shown = await waitFor(
        () => app.exec(`return document.querySelectorAll(".qn-context-popup").length === 1`),
        { timeout: 3000, what: "the page menu" },
      ).catch(() => false);
      if (shown) {
        break;
      }
      if (attempt === 2) {
        throw new Error("no page menu");
      }
    }
    const row =
      await app.exec(`const row = [...document.querySelectorAll(".qn-context-popup .qn-menu-item")]
        .find((r) => r.textContent.startsWith("Insert Pages from File"));
      const b = row.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2, disabled: row.disabled };`);
    assert.equal(row.disabled, false);
    await clickAt(app, row.x, row.y);
  }

  it(
    "insert a file after page 2, delete page 1, move the last page first, save: pages, outline and links follow",
    { timeout: 240000 },
    async () => {
      const { base, insert } = combiningPdfs();
      const file = path.join(dir, "report.pdf");
      const other = path.join(dir, "appendix.pdf");
      fs.writeFileSync(file, base);
      fs.writeFileSync(other, insert);
      await openFiles(app, [file]);
      // A pending bookmark edit: a bookmark added on page 4 ("Base 4").
      await goToPage(app, 4);
      await inPage(app, `await m.bookmarks.addBookmark(); return true;`);
      await waitFor(() => inPage(app, `return m.tabs.activeTab().bookmarksDirty;`), {
        what: "the added bookmark",
      });
      await app.exec(`document.activeElement?.blur(); return true`);
      await showPages(5);

      await insertViaMenu(2);
      await answerOpen(other);
      await waitFor(async () => (await pagesCount()) === 8, {
        timeout: 60000,
        what: "the inserted pages",
      });
      assert.equal(await app.exec(`return PDFViewerApplication._mergedDocumentNeedsSaving`), true);
      // The bookmark edit went into the combined document's outline.
      assert.equal(await inPage(app, `return m.tabs.activeTab().bookmarksDirty;`), false);
      await showPages(8);
      if (SHOTS) {
        await app.screenshot(path.join(SHOTS, "combine-inserted.png"));
      }

      // Delete page 1.
      await app.evalPromise(`
        const app = PDFViewerApplication;
        for (const box of document.querySelectorAll("#thumbnailsView .thumbnail input[type=checkbox]")) {
          if (box.checked) { box.click(); }
        }
        document.querySelector('${thumb(1)} input[type="checkbox"]').click();
        const edited = new Promise((r) => app.eventBus.on("pagesedited", r, { once: true }));
        app.eventBus.dispatch("editingaction", { source: null, name: "deletePage" });
        await edited;`);
      await waitFor(async () => (await pagesCount()) === 7, { what: "7 pages" });

      // Move the last page first: cut it and paste it before page 1.
      await app.evalPromise(`
        const app = PDFViewerApplication;
        await new Promise((r) => setTimeout(r, 500));
        document.querySelector('${thumb(7)} input[type="checkbox"]').click();
        app.eventBus.dispatch("editingaction", { source: null, name: "cutPage" });
        await new Promise((r) => setTimeout(r, 500));
        const edited = new Promise((r) => app.eventBus.on("pagesedited", (e) => e.type === "paste" && r(), {}));
        const buttons = document.querySelectorAll("#thumbnailsView .thumbnailPasteButton");
        buttons[0].click();
        await edited;`);
      await waitFor(async () => (await pagesCount()) === 7, { what: "7 pages after the move" });
      if (SHOTS) {
        await app.screenshot(path.join(SHOTS, "combine-edited.png"));
      }

      await markDocument(app, "edited");
      app.key(app.windowId, "ctrl+s");
      await waitLoaded(app, file, { timeout: 90000 });

      qpdfCheck(file);
      const saved = qpdfStructure(file);
      assert.deepEqual(pageTexts(file), [
        "Base 5",
        "Base 2",
        "Insert 1",
        "Insert 2",
        "Insert 3",
        "Base 3",
        "Base 4",
      ]);
      assert.deepEqual(saved.outline, [
        { title: "Part One", depth: 0, page: 2 },
        { title: "Section 1.1", depth: 1, page: 2 },
        { title: "Section 1.2", depth: 1, page: 6 },
        { title: "appendix.pdf", depth: 0, page: 3 },
        { title: "Chapter A", depth: 1, page: 3 },
        { title: "A.1", depth: 2, page: 4 },
        { title: "Chapter B", depth: 1, page: 5 },
        { title: "Part Two", depth: 0, page: 7 },
        { title: "Section 2.1", depth: 1, page: 1 },
        { title: "Page 4", depth: 0, page: 7 },
      ]);
      // The links of the first inserted page (an explicit destination and a
      // named one) both reach its third page, now page 5.
      const links = (saved.get(saved.get(saved.pages[2])["/Annots"]) ?? []).map((ref) =>
        saved.get(ref),
      );
      assert.deepEqual(
        links.map((link) => saved.targetOf(link)),
        [5, 5],
      );
      assert.equal(await pagesCount(), 7);
    },
  );

  it(
    "a damaged file is reported and inserts nothing; a locked one asks for its password",
    {
      timeout: 180000,
    },
    async () => {
      const file = path.join(dir, "three.pdf");
      const damaged = path.join(dir, "damaged.pdf");
      const locked = path.join(dir, "locked.pdf");
      fs.writeFileSync(file, simplePdf(3));
      fs.writeFileSync(damaged, "%PDF-1.7\nthis is not a PDF body\n");
      fs.writeFileSync(locked, encrypted(simplePdf(2), "user", "owner"));
      await openFiles(app, [file]);
      await showPages(3);

      // The Pages panel's add-file button asks with the native dialog.
      await app.exec(`document.getElementById("viewsManagerAddFileButton").click(); return true`);
      await answerOpen(damaged);
      const error = await app.waitForDialog("Quellin PDF");
      const message = await waitFor(
        async () => (await dialogsAsked(app)).find((d) => d.kind === "messageDialog"),
        { what: "the error message" },
      );
      assert.match(message.text, /^Couldn't open damaged\.pdf\.\n\n\S/);
      focusWindow(error);
      xdotool("key", "--clearmodifiers", "Return");
      await waitDialogGone(app, error);
      assert.equal(await pagesCount(), 3);
      assert.notEqual(
        await app.exec(`return PDFViewerApplication._mergedDocumentNeedsSaving`),
        true,
      );

      await app.exec(`document.getElementById("viewsManagerAddFileButton").click(); return true`);
      await answerOpen(locked);
      await waitFor(
        () => app.exec(`return document.getElementById("passwordDialog")?.open === true`),
        {
          what: "the password dialog",
        },
      );
      await app.exec(`document.getElementById("password").focus(); return true`);
      xdotool("type", "--delay", "20", "user");
      await waitFor(() => app.exec(`return document.getElementById("password").value === "user"`), {
        what: "the typed password",
      });
      xdotool("key", "--clearmodifiers", "Return");
      await waitFor(async () => (await pagesCount()) === 5, {
        timeout: 60000,
        what: "the locked file's pages",
      });
      // Saved, the file holds the locked file's pages, readable without its password.
      await markDocument(app, "combined");
      app.key(app.windowId, "ctrl+s");
      await waitLoaded(app, file, { timeout: 90000 });
      qpdfCheck(file);
      assert.equal(pageTexts(file).length, 5);
    },
  );

  it(
    "a PDF dropped onto the Pages panel is inserted there; dropped onto the page it opens as a tab",
    {
      timeout: 180000,
    },
    async () => {
      const file = path.join(dir, "four.pdf");
      const extra = path.join(dir, "extra.pdf");
      fs.writeFileSync(file, simplePdf(4));
      fs.writeFileSync(extra, combiningPdfs().insert);
      await openFiles(app, [file]);
      await showPages(4);
      const tabsBefore = (await shellState(app)).tabs;

      // The lower half of page 2's thumbnail: the pages go after page 2.
      const r = await app.exec(`const t = document.querySelector('${thumb(2)}');
      t.scrollIntoView({ block: "center" });
      const b = t.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height * 0.75 };`);
      await dropFiles(app, [extra], r);
      await waitFor(async () => (await pagesCount()) === 7, {
        timeout: 60000,
        what: "the dropped file's pages",
      });
      const labels = await app.evalPromise(`
      const doc = PDFViewerApplication.pdfDocument;
      const texts = [];
      for (let i = 1; i <= doc.numPages; i++) {
        const content = await (await doc.getPage(i)).getTextContent();
        texts.push(content.items.map((item) => item.str).join(" ").trim());
      }
      return texts;`);
      assert.deepEqual(labels.value, [
        "Page 1",
        "Page 2",
        "Insert 1",
        "Insert 2",
        "Insert 3",
        "Page 3",
        "Page 4",
      ]);
      assert.deepEqual((await shellState(app)).tabs, tabsBefore, "no tab was opened");

      // Onto the page in the main view: a tab of its own, as before.
      const view =
        await app.exec(`const b = document.getElementById("viewerContainer").getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
      await dropFiles(app, [extra], view);
      // Leaving the combined document asks first; Cancel is the default, Tab
      // moves to Discard.
      const question = await app.waitForDialog("Quellin PDF");
      const asked = await waitFor(
        async () => (await dialogsAsked(app)).filter((d) => d.kind === "confirmDialog").at(-1),
        { what: "the question before leaving" },
      );
      assert.match(asked.text, /^"four\.pdf" has edits that were not saved into the PDF/);
      focusWindow(question);
      xdotool("key", "--clearmodifiers", "Tab", "Return");
      await waitFor(async () => ((await shellState(app)).active === "extra.pdf" ? true : null), {
        timeout: 60000,
        what: "a tab for the dropped file",
      });
    },
  );

  it(
    "Ctrl+Z undoes a deletion, a move and an insertion, back to the file as it was",
    { timeout: 180000 },
    async () => {
      const { base, insert } = combiningPdfs();
      const file = path.join(dir, "undo.pdf");
      const other = path.join(dir, "undo-insert.pdf");
      fs.writeFileSync(file, base);
      fs.writeFileSync(other, insert);
      await openFiles(app, [file]);
      await showPages(5);
      const original = ["Base 1", "Base 2", "Base 3", "Base 4", "Base 5"];
      const combined = [
        "Base 1",
        "Base 2",
        "Insert 1",
        "Insert 2",
        "Insert 3",
        "Base 3",
        "Base 4",
        "Base 5",
      ];

      await insertViaMenu(2);
      await answerOpen(other);
      await waitFor(async () => (await pagesCount()) === 8, { timeout: 60000, what: "8 pages" });
      await showPages(8);
      assert.deepEqual(await pageLabels(), combined);
      // Delete page 1, then move the last page first.
      await app.evalPromise(`
        const app = PDFViewerApplication;
        document.querySelector('${thumb(1)} input[type="checkbox"]').click();
        const edited = new Promise((r) => app.eventBus.on("pagesedited", r, { once: true }));
        app.eventBus.dispatch("editingaction", { source: null, name: "deletePage" });
        await edited;
        await new Promise((r) => setTimeout(r, 500));
        document.querySelector('${thumb(7)} input[type="checkbox"]').click();
        app.eventBus.dispatch("editingaction", { source: null, name: "cutPage" });
        await new Promise((r) => setTimeout(r, 500));
        const pasted = new Promise((r) => app.eventBus.on("pagesedited", (e) => e.type === "paste" && r(), {}));
        document.querySelectorAll("#thumbnailsView .thumbnailPasteButton")[0].click();
        await pasted;`);
      await waitFor(async () => (await pagesCount()) === 7, { what: "7 pages" });

      const undo = async (labels) => {
        await app.exec(`document.activeElement?.blur(); return true`);
        app.key(app.windowId, "ctrl+z");
        await waitFor(async () => JSON.stringify(await pageLabels()) === JSON.stringify(labels), {
          timeout: 60000,
          what: `the pages ${labels.join(", ")}`,
        });
      };
      // The move was a cut and a paste: the cut is undone on its own.
      await undo(["Base 2", "Insert 1", "Insert 2", "Insert 3", "Base 3", "Base 4"]);
      await undo(combined.slice(1));
      await undo(combined);
      await undo(original);
      assert.notEqual(
        await app.exec(`return PDFViewerApplication._mergedDocumentNeedsSaving`),
        true,
      );
      assert.equal(
        await app.exec(`return PDFViewerApplication.pdfThumbnailViewer.hasStructuralChanges()`),
        false,
      );
      // Nothing is left to undo; the file was never written.
      app.key(app.windowId, "ctrl+z");
      await sleep(1500);
      assert.deepEqual(await pageLabels(), original);
      assert.ok(fs.readFileSync(file).equals(base));
    },
  );
});
