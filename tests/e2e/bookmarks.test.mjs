// The bookmark editor in the real app: Ctrl+B, renaming in place, deleting
// document bookmarks, and saving the edits into the file, checked with
// mutool and qpdf. Screenshots are kept in $QUELLIN_SCREENSHOTS when set.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { outlinedPdf } from "../lib/fixtures.mjs";
import { App, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import {
  ELEMENT,
  bookmarkMarks,
  goToPage,
  inPage,
  lastSaveDialog,
  markDocument,
  mutoolOutline,
  openFiles,
  otherWindows,
  outlinePanel,
  qpdfCheck,
  resetToast,
  rowTitles,
  spyOnSaveDialogs,
  waitDialogGone,
  waitLoaded,
  waitToast,
} from "./lib/features.mjs";

const SHOTS = process.env.QUELLIN_SCREENSHOTS || null;

const ADDED_CONTROLS = ["Rename bookmark", "Delete bookmark"];
const DOC_CONTROLS = ["Delete bookmark (removed from the PDF when you save)"];

describe("bookmark editor", () => {
  let app;
  let dir;
  // Three pages, no outline, no /ID: pdf.js takes the fingerprint from the
  // first bytes, which an incremental save leaves as they are.
  let plain;
  // Three pages with the nested outline A, B(B1 B2), C(C1(C1a) C2), D, E(E1).
  let nested;

  const press = (...keys) => app.key(app.windowId, ...keys);
  const type = (text) => xdotool("type", "--delay", "30", text);
  const panel = () => outlinePanel(app);

  // Waits until the panel shows the merged outline (pdf.js's own render has
  // no add row) and its rows read `titles` (see rowTitles).
  const waitRows = (titles, what = titles.join(", ")) =>
    waitFor(
      async () => {
        const p = await panel();
        const merged = p.above.includes("qnAddBookmarkRow");
        return merged && JSON.stringify(rowTitles(p.rows)) === JSON.stringify(titles) ? p : null;
      },
      { what: `the panel to show ${what}` },
    );

  // Presses a row control as a person does: hover the row so its controls
  // show, then click the one with the label.
  async function pressControl(title, label) {
    const found = await app.client.findElements(
      "xpath",
      `//div[@id="outlinesView"]//div[contains(@class,"treeItem")][a[normalize-space(text())="${title}"]]`,
    );
    assert.equal(found.length, 1, `one row "${title}"`);
    const row = found[0][ELEMENT];
    await app.client.performActions([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: { [ELEMENT]: row }, x: 0, y: 0 }],
      },
    ]);
    await app.client.releaseActions();
    const button = await app.client.findElementFromElement(
      row,
      "xpath",
      `./span[contains(@class,"qn-bm-controls")]/button[@aria-label="${label}"]`,
    );
    await app.client.elementClick(button[ELEMENT]);
  }

  // Shows the Bookmarks view with the toolbar's Bookmarks button, which
  // opens the sidebar on that view and adds nothing.
  async function showBookmarks() {
    const count = (await panel()).rows.length;
    const button = await app.client.findElement("css selector", "#quellinAddBookmark");
    await app.client.elementClick(button[ELEMENT]);
    await waitFor(async () => (await panel()).shown, { what: "the Bookmarks view" });
    // The sidebar slides in; rows are interactable once it stands still.
    await sleep(500);
    assert.equal((await panel()).rows.length, count);
  }

  async function saveOwnFile(file) {
    await resetToast(app);
    await markDocument(app, "before save");
    press("ctrl+s");
    await waitToast(app, `Saved ${path.basename(file)}`);
    await waitLoaded(app, file);
  }

  before(async () => {
    dir = tempDir("quellin-bookmarks-");
    plain = path.join(dir, "plain.pdf");
    fs.writeFileSync(plain, outlinedPdf({ outline: null, id: false }).bytes);
    nested = path.join(dir, "nested.pdf");
    fs.writeFileSync(nested, outlinedPdf().bytes);
    app = await App.start({ args: [plain] });
    await waitLoaded(app, plain);
    await spyOnSaveDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "Ctrl+B on page 3 adds a row in rename mode and marks the tab; Enter, Escape, spaces and blur rename as they should",
    { timeout: 90000 },
    async () => {
      await waitRows([], "no rows");
      await goToPage(app, 3);
      press("ctrl+b");
      let p = await waitRows(["[Page 3]"], "the new row in rename mode");
      assert.equal(p.shown, true, "the sidebar shows the Bookmarks view");
      assert.equal(p.renameFocused, true);
      // The save bar sits above the add row.
      assert.deepEqual(p.above, ["qnSaveBookmarksRow", "qnAddBookmarkRow"]);
      const marks = await bookmarkMarks(app);
      assert.deepEqual([marks.dot, marks.starred], [true, true]);
      // The view's top-left corner on page 3, in page units.
      const [added] = marks.saveOptions.newOutline;
      assert.deepEqual([added.title, added.pageIndex], ["Page 3", 2]);
      assert.ok(Number.isInteger(added.left) && Number.isInteger(added.top), JSON.stringify(added));
      assert.equal(marks.saveOptions.deleteOutline, null);
      if (SHOTS) {
        await app.screenshot(path.join(SHOTS, "bookmarks-rename.png"));
      }

      // Ctrl+B inside the rename field belongs to the field.
      press("ctrl+b");
      await sleep(500);
      assert.equal((await panel()).rows.length, 1);

      // Enter stores the typed text (the whole old title is selected).
      type("Chapter three");
      press("Return");
      p = await waitRows(["Chapter three"]);
      assert.deepEqual(p.rows[0].controls, ADDED_CONTROLS);
      assert.equal(p.rows[0].linked, true);

      // A second one; Enter with only spaces keeps its title.
      press("ctrl+b");
      await waitRows(["Chapter three", "[Page 3]"]);
      press("ctrl+a");
      type("   ");
      press("Return");
      await waitRows(["Chapter three", "Page 3"]);

      // Escape keeps the old title.
      await pressControl("Page 3", "Rename bookmark");
      await waitRows(["Chapter three", "[Page 3]"]);
      type("Not kept");
      press("Escape");
      await waitRows(["Chapter three", "Page 3"]);

      // Clicking elsewhere stores the typed text.
      await pressControl("Page 3", "Rename bookmark");
      await waitRows(["Chapter three", "[Page 3]"]);
      type("Blurred");
      // The click comes through WebDriver, which can overtake typed keys the
      // window has not handled yet; a person's click comes after them.
      await waitRows(["Chapter three", "[Blurred]"]);
      const page = await app.client.findElement("css selector", '.page[data-page-number="3"]');
      await app.client.elementClick(page[ELEMENT]);
      await waitRows(["Chapter three", "Blurred"]);

      // Ctrl+B in the find field does not add a bookmark.
      press("ctrl+f");
      await waitFor(() => app.exec(`return document.activeElement?.id === "findInput"`), {
        what: "the find field",
      });
      press("ctrl+b");
      await sleep(500);
      assert.equal((await panel()).rows.length, 2);
      press("Escape");
    },
  );

  it(
    "Save writes the bookmarks into a file without /ID; the reloaded tab shows them as the document's own",
    { timeout: 90000 },
    async () => {
      const fingerprint = await app.exec(
        `return PDFViewerApplication.pdfDocument.fingerprints.join("|")`,
      );
      const before = fs.readFileSync(plain);
      await saveOwnFile(plain);
      assert.deepEqual(otherWindows(app), [], "no dialog");
      qpdfCheck(plain);
      const after = fs.readFileSync(plain);
      assert.ok(after.subarray(0, before.length).equals(before), "an incremental update");
      assert.deepEqual(mutoolOutline(plain), ["Chapter three p3", "Blurred p3"]);

      // The fingerprint did not change, yet the edit set is gone: nothing
      // shows twice and nothing is written twice.
      assert.equal(
        await app.exec(`return PDFViewerApplication.pdfDocument.fingerprints.join("|")`),
        fingerprint,
      );
      const p = await waitRows(["Chapter three", "Blurred"]);
      assert.deepEqual(
        p.rows.map((r) => r.controls),
        [DOC_CONTROLS, DOC_CONTROLS],
      );
      assert.deepEqual(p.above, ["qnAddBookmarkRow"]);
      assert.deepEqual(await bookmarkMarks(app), { dot: false, starred: false, saveOptions: null });
      assert.deepEqual(
        await inPage(app, `const t = m.tabs.activeTab(); return [t.bookmarks, t.deletedOutline];`),
        [[], []],
      );
      // A second Save writes nothing new.
      await saveOwnFile(plain);
      assert.deepEqual(mutoolOutline(plain), ["Chapter three p3", "Blurred p3"]);
    },
  );

  it(
    "deleting document bookmarks records their paths as loaded; Save removes whole subtrees",
    { timeout: 90000 },
    async () => {
      await openFiles(app, [nested]);
      const all = ["A", "B", "  B1", "  B2", "C", "  C1", "    C1a", "  C2", "D", "E", "  E1"];
      let p = await waitRows(all);
      await showBookmarks();
      assert.deepEqual(
        p.rows[1].children[0].controls,
        DOC_CONTROLS,
        "children carry delete controls",
      );

      // The first, then the third of the top level: [0] and [2], not [0] and [1].
      await pressControl("A", DOC_CONTROLS[0]);
      await waitRows(all.slice(1));
      await pressControl("C", DOC_CONTROLS[0]);
      await waitRows(["B", "  B1", "  B2", "D", "E", "  E1"]);
      assert.deepEqual((await bookmarkMarks(app)).saveOptions, {
        newOutline: null,
        deleteOutline: [[0], [2]],
      });
      // B with its children; then a child, E1.
      await pressControl("B", DOC_CONTROLS[0]);
      await waitRows(["D", "E", "  E1"]);
      await pressControl("E1", DOC_CONTROLS[0]);
      p = await waitRows(["D", "E"]);
      assert.deepEqual(p.above, ["qnSaveBookmarksRow", "qnAddBookmarkRow"]);
      assert.deepEqual(await bookmarkMarks(app), {
        dot: true,
        starred: true,
        saveOptions: { newOutline: null, deleteOutline: [[0], [2], [1], [4, 0]] },
      });

      await saveOwnFile(nested);
      qpdfCheck(nested);
      assert.deepEqual(mutoolOutline(nested), ["D p1", "E p2"]);
      p = await waitRows(["D", "E"]);
      assert.deepEqual(p.above, ["qnAddBookmarkRow"]);
      assert.deepEqual(await bookmarkMarks(app), { dot: false, starred: false, saveOptions: null });
    },
  );

  it(
    "adding two bookmarks and deleting both leaves the tab clean",
    { timeout: 60000 },
    async () => {
      await goToPage(app, 1);
      for (const expected of [
        ["D", "E", "[Page 1]"],
        ["D", "E", "Page 1", "[Page 1]"],
      ]) {
        press("ctrl+b");
        await waitRows(expected);
        press("Escape");
      }
      await waitRows(["D", "E", "Page 1", "Page 1"]);
      assert.equal((await bookmarkMarks(app)).dot, true);
      // The save button is the last added row's own; delete the last, then the other.
      for (const expected of [
        ["D", "E", "Page 1"],
        ["D", "E"],
      ]) {
        await app.exec(
          `const rows = [...document.querySelectorAll("#outlinesView > .treeItem")];
         rows.at(-1).querySelector(":scope > .qn-bm-controls > button[aria-label='Delete bookmark']").click();
         return true`,
        );
        await waitRows(expected);
      }
      const p = await panel();
      assert.deepEqual(p.above, ["qnAddBookmarkRow"], "no save bar");
      assert.deepEqual(await bookmarkMarks(app), { dot: false, starred: false, saveOptions: null });
    },
  );

  it(
    "after Save As the tab is not dirty and keeps its edits; a later Save still writes them",
    { timeout: 90000 },
    async () => {
      await goToPage(app, 2);
      press("ctrl+b");
      await waitRows(["D", "E", "[Page 2]"]);
      type("Added");
      press("Return");
      await waitRows(["D", "E", "Added"]);

      await resetToast(app);
      await markDocument(app, "kept");
      press("ctrl+shift+s");
      const dialog = await app.waitForDialog("Save");
      assert.equal((await lastSaveDialog(app)).defaultPath, nested);
      xdotool("windowfocus", "--sync", dialog);
      xdotool("type", "--delay", "20", "nested copy");
      await sleep(200);
      xdotool("key", "Return");
      await waitDialogGone(app, dialog);
      await waitToast(app, "Saved nested copy.pdf");
      const copy = path.join(dir, "nested copy.pdf");
      qpdfCheck(copy);
      assert.deepEqual(mutoolOutline(copy), ["D p1", "E p2", "Added p2"]);
      assert.deepEqual(mutoolOutline(nested), ["D p1", "E p2"], "the tab's own file is untouched");

      // The viewer kept its document; the merged rows stay, without the marks.
      assert.equal(await app.exec(`return PDFViewerApplication.pdfDocument.__e2eMark`), "kept");
      const p = await waitRows(["D", "E", "Added"]);
      assert.deepEqual(p.rows[2].controls, ADDED_CONTROLS);
      assert.deepEqual(p.above, ["qnAddBookmarkRow"]);
      const marks = await bookmarkMarks(app);
      assert.deepEqual([marks.dot, marks.starred], [false, false]);
      assert.equal(marks.saveOptions.newOutline.length, 1);

      // Save goes straight into the tab's own file and writes the same edits.
      await saveOwnFile(nested);
      qpdfCheck(nested);
      assert.deepEqual(mutoolOutline(nested), ["D p1", "E p2", "Added p2"]);
      await waitRows(["D", "E", "Added"]);
      assert.deepEqual(await bookmarkMarks(app), { dot: false, starred: false, saveOptions: null });
    },
  );

  it(
    "switching tabs while the outline renders never shows one tab's edits over another tab's document",
    { timeout: 120000 },
    async () => {
      const other = path.join(dir, "other.pdf");
      fs.writeFileSync(
        other,
        outlinedPdf({
          outline: [
            { title: "Other 1", page: 0 },
            { title: "Other 2", page: 1 },
          ],
          rootCount: 2,
        }).bytes,
      );
      await openFiles(app, [other]);
      await waitRows(["Other 1", "Other 2"]);
      await openFiles(app, [nested]);
      await waitRows(["D", "E", "Added"]);
      await showBookmarks();

      // Edits on nested.pdf, each followed at once by a switch to other.pdf
      // while the merged render awaits the engine; then a burst of switches.
      const ids = await inPage(
        app,
        `return Object.fromEntries(m.tabs.tabs.map((t) => [t.name, t.id]));`,
      );
      const otherRows = ["Other 1", "Other 2"];
      for (let round = 0; round < 3; round++) {
        await markDocument(app);
        await inPage(
          app,
          `const t = m.tabs.activeTab();
           t.deletedOutline.push([0]);
           m.bookmarks.markBookmarksDirty(t);
           m.bookmarks.renderMergedOutline();
           m.bookmarks.addBookmark();
           m.tabs.activateTab(arguments[0]);
           return true;`,
          ids["other.pdf"],
        );
        await waitLoaded(app, other);
        await waitRows(otherRows);
        await sleep(700);
        assert.deepEqual(rowTitles((await panel()).rows), otherRows, `round ${round}`);
        assert.equal((await bookmarkMarks(app)).saveOptions, null);
        await markDocument(app);
        await inPage(app, `m.tabs.activateTab(arguments[0]); return true;`, ids["nested.pdf"]);
        await waitLoaded(app, nested);
        await waitFor(async () => (await panel()).rows.some((r) => r.title?.startsWith("Page")), {
          what: "nested.pdf's edits",
        });
      }
      await markDocument(app);
      await inPage(
        app,
        `for (const name of ["other.pdf", "nested.pdf", "other.pdf", "nested.pdf", "other.pdf"]) {
           m.tabs.activateTab(arguments[0][name]);
           m.bookmarks.renderMergedOutline();
           await new Promise((r) => setTimeout(r, 30));
         }
         return true;`,
        ids,
      );
      await waitLoaded(app, other);
      await waitRows(otherRows);
      await sleep(1000);
      assert.deepEqual(rowTitles((await panel()).rows), otherRows);

      // nested.pdf kept its own edits: D deleted three times over is one
      // path, E and the added rows remain.
      await markDocument(app);
      await inPage(app, `m.tabs.activateTab(arguments[0]); return true;`, ids["nested.pdf"]);
      await waitLoaded(app, nested);
      const p = await waitFor(
        async () => {
          const shown = await panel();
          return shown.rows.length === 5 ? shown : null;
        },
        { what: "nested.pdf's merged rows" },
      );
      assert.deepEqual(rowTitles(p.rows).slice(0, 2), ["E", "Added"]);
      assert.ok(
        rowTitles(p.rows)
          .slice(2)
          .every((t) => /^Page \d$/.test(t)),
        rowTitles(p.rows).join(),
      );
      assert.equal((await bookmarkMarks(app)).dot, true);
    },
  );

  it("a deeply nested outline keeps the sidebar its width, so the page stays in view", async () => {
    // 40 levels, each open: at 20 px a level, the rows alone want 800 px.
    let outline = [{ title: "Level 40 of a deeply nested outline", page: 0 }];
    for (let level = 39; level >= 1; level--) {
      outline = [
        {
          title: `Level ${level} of a deeply nested outline`,
          page: 0,
          count: 1,
          children: outline,
        },
      ];
    }
    const deep = path.join(dir, "deep.pdf");
    fs.writeFileSync(deep, outlinedPdf({ outline, rootCount: 40 }).bytes);
    await openFiles(app, [deep]);
    await waitFor(
      async () => {
        const p = await panel();
        let depth = 0;
        for (let rows = p.rows; rows.length > 0; rows = rows[0].children) {
          depth++;
        }
        return p.above.includes("qnAddBookmarkRow") && depth === 40;
      },
      { what: "all 40 levels in the panel" },
    );
    await showBookmarks();
    const sizes = await inPage(
      app,
      `const sidebar = document.getElementById("viewsManager").getBoundingClientRect();
       const pages = document.getElementById("viewerContainer").getBoundingClientRect();
       return { window: window.innerWidth, sidebar: sidebar.width, pagesLeft: pages.left };`,
    );
    assert.ok(sizes.sidebar <= sizes.window / 2, JSON.stringify(sizes));
    assert.ok(sizes.pagesLeft < sizes.window / 2, JSON.stringify(sizes));
  });
});
