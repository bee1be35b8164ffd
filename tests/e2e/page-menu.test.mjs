// The Pages panel's context menu in the real window, opened with real
// right-clicks through the X server: the selection rule, the rows' states,
// placement, every way it closes, Export selected… and the warning before a
// page-edit save drops bookmark edits. Written files are checked with qpdf
// and mutool.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../lib/fixtures.mjs";
import { App, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import { dialogsAsked, spyOnDialogs } from "./lib/shell.mjs";
import {
  ELEMENT,
  bookmarkMarks,
  clickAt,
  elementCentre,
  goToPage,
  lastSaveDialog,
  markDocument,
  openFiles,
  otherWindows,
  pageCount,
  qpdfCheck,
  resetToast,
  run,
  spyOnSaveDialogs,
  waitDialogGone,
  waitLoaded,
  waitToast,
} from "./lib/features.mjs";

const PAGE_SAVE_QUESTION =
  "A bookmark you added points at a deleted page, so saving the page changes drops it. Save the page changes?";

describe("Pages panel context menu", () => {
  let app;
  let dir;
  let four;

  const thumb = (n) => `#thumbnailsView .thumbnail[page-number="${n}"]`;

  // The pages whose check boxes are checked, in panel order.
  const selected = () =>
    app.exec(`return [...document.querySelectorAll("#thumbnailsView .thumbnail")]
      .filter((t) => t.querySelector('input[type="checkbox"]')?.checked)
      .map((t) => Number(t.getAttribute("page-number")));`);

  // The open menus as shown: placement and rows.
  const menus = () =>
    app.exec(`return [...document.querySelectorAll(".qn-context-popup")].map((m) => {
      const r = m.getBoundingClientRect();
      return {
        left: r.left, top: r.top, right: r.right, bottom: r.bottom,
        width: innerWidth, height: innerHeight,
        parentIsBody: m.parentElement === document.body,
        items: [...m.children].map((c) => c.classList.contains("qn-menu-sep") ? "---" : {
          label: c.querySelector(".qn-menu-label").textContent,
          shortcut: c.querySelector(".qn-menu-shortcut")?.textContent ?? null,
          enabled: !c.disabled,
        }),
      };
    });`);

  const waitMenus = (count, what) =>
    waitFor(async () => ((await menus()).length === count ? menus() : null), { what });

  async function showPagesPanel() {
    await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
    await waitFor(
      () =>
        app.exec(
          `return document.querySelectorAll("#thumbnailsView .thumbnail input[type=checkbox]").length > 0`,
        ),
      { what: "the thumbnails' check boxes" },
    );
    // The sidebar slides in; points are stable once it stands still.
    let last = null;
    await waitFor(
      async () => {
        const now =
          await app.exec(`const r = document.querySelector("#thumbnailsView .thumbnail").getBoundingClientRect();
          return r.left >= 0 && r.width > 0 ? r.left + "," + r.top : null;`);
        const still = now !== null && now === last;
        last = now;
        return still;
      },
      { interval: 300, what: "the sidebar to stand still" },
    );
  }

  async function toggle(n) {
    const box = await app.client.findElement("css selector", `${thumb(n)} input[type="checkbox"]`);
    await app.client.elementClick(box[ELEMENT]);
  }

  async function select(pages) {
    for (const n of [1, 2, 3, 4]) {
      const has = (await selected()).includes(n);
      if (
        has !== pages.includes(n) &&
        (await app.exec(`return Boolean(document.querySelector(arguments[0]))`, thumb(n)))
      ) {
        await toggle(n);
      }
    }
    await waitFor(async () => JSON.stringify(await selected()) === JSON.stringify(pages), {
      what: `pages ${pages} selected`,
    });
  }

  async function rightClickPage(n) {
    const { x, y } = await elementCentre(app, thumb(n));
    await clickAt(app, x, y, 3);
    return { x, y };
  }

  // Right-clicks a page until a menu shows: a click that lands while the
  // sidebar still slides in meets no thumbnail.
  async function openMenuOn(n) {
    for (let attempt = 0; ; attempt++) {
      await rightClickPage(n);
      try {
        return await waitFor(async () => ((await menus()).length === 1 ? menus() : null), {
          timeout: 3000,
          what: "the page menu",
        });
      } catch (err) {
        if (attempt === 2) {
          throw err;
        }
      }
    }
  }

  async function chooseRow(label) {
    const row = await app.client.findElement(
      "xpath",
      `//div[contains(@class,"qn-context-popup")]/button[span[@class="qn-menu-label" and text()="${label}"]]`,
    );
    await app.client.elementClick(row[ELEMENT]);
  }

  before(async () => {
    dir = tempDir("quellin-page-menu-");
    four = path.join(dir, "four.pdf");
    fs.writeFileSync(four, simplePdf(4));
    app = await App.start({ args: [four] });
    await waitLoaded(app, four);
    await spyOnDialogs(app);
    await spyOnSaveDialogs(app);
    await showPagesPanel();
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "a right-click outside the selection selects only that page; inside, the selection stays",
    { timeout: 60000 },
    async () => {
      await select([1, 2, 3]);
      const at = await rightClickPage(4);
      let [menu] = await waitMenus(1, "the page menu");
      assert.deepEqual(await selected(), [4]);
      assert.deepEqual(menu.items, [
        { label: "Delete", shortcut: "Del", enabled: true },
        { label: "Cut", shortcut: "Ctrl+X", enabled: true },
        { label: "Copy", shortcut: "Ctrl+C", enabled: true },
        "---",
        { label: "Insert Pages from File…", shortcut: null, enabled: true },
        { label: "Export selected…", shortcut: null, enabled: true },
      ]);
      assert.equal(menu.parentIsBody, true);
      // Opened where the click was, moved up when the click was too low for it.
      const expectedTop = Math.max(2, Math.min(at.y, menu.height - (menu.bottom - menu.top) - 2));
      assert.ok(
        Math.abs(menu.left - at.x) <= 1 && Math.abs(menu.top - expectedTop) <= 1,
        JSON.stringify({ menu, at }),
      );
      assert.deepEqual(otherWindows(app), [], "the web view's own menu stays shut");

      // Inside a selection of two, the selection stays; opening again replaces the menu.
      await select([2, 4]);
      await rightClickPage(2);
      await waitFor(
        async () => (await menus()).length === 1 && (await menus())[0].top !== menu.top,
        {
          what: "the menu at its new place",
        },
      );
      assert.deepEqual(await selected(), [2, 4]);
      [menu] = await menus();
      assert.ok(menu.items.filter((i) => i !== "---").every((i) => i.enabled));

      // With every page selected, Delete and Cut are disabled.
      await select([1, 2, 3, 4]);
      await rightClickPage(3);
      await waitFor(
        async () => (await menus()).length === 1 && (await menus())[0].top !== menu.top,
        {
          what: "the menu for the full selection",
        },
      );
      [menu] = await menus();
      assert.deepEqual(
        menu.items.filter((i) => i !== "---").map((i) => i.enabled),
        [false, false, true, true, true],
      );
      assert.deepEqual(await selected(), [1, 2, 3, 4]);

      // A right-click anywhere else closes it and opens none, and leaves the
      // event to the web view's own menu.
      const prevented =
        await app.exec(`const page = document.querySelector('#viewer .page[data-page-number="1"]');
      const r = page.getBoundingClientRect();
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true,
        clientX: r.left + 20, clientY: r.top + 20 });
      page.dispatchEvent(event);
      return event.defaultPrevented;`);
      assert.equal(prevented, false);
      await waitMenus(0, "the page menu to close");
    },
  );

  it("near the window's corner the menu stays 2 px inside", { timeout: 60000 }, async () => {
    await select([1]);
    // The thumbnails sit on the left; the event carries the corner's point.
    await app.exec(
      `const t = document.querySelector(arguments[0]);
      t.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true,
        clientX: innerWidth - 1, clientY: innerHeight - 1 }));
      return true`,
      thumb(1),
    );
    const [menu] = await waitMenus(1, "the page menu");
    assert.ok(Math.abs(menu.right - (menu.width - 2)) <= 0.5, JSON.stringify(menu));
    assert.ok(Math.abs(menu.bottom - (menu.height - 2)) <= 0.5, JSON.stringify(menu));
    await app.exec(
      `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true`,
    );
    await waitMenus(0, "Escape to close it");
  });

  it(
    "Escape, scrolling the thumbnails, resizing the window and focus loss close it",
    { timeout: 90000 },
    async () => {
      const reopen = () => openMenuOn(1);

      await reopen();
      app.key(app.windowId, "Escape");
      await waitMenus(0, "Escape to close the menu");

      await reopen();
      const scroller = () =>
        app.exec(`return document.getElementById("viewsManagerContent").scrollTop`);
      const top = await scroller();
      // The wheel, over the thumbnail list.
      xdotool("click", "5");
      await waitMenus(0, "a scroll to close the menu");
      assert.notEqual(await scroller(), top, "the list scrolled");
      await app.exec(`document.getElementById("viewsManagerContent").scrollTop = 0; return true`);
      await sleep(300);

      // A resize. The X window does not take a new size from outside once the
      // driver's session has acted on it here, so the web view's event is
      // raised in the page.
      await reopen();
      await app.exec(`window.dispatchEvent(new Event("resize")); return true`);
      await waitMenus(0, "a resize to close the menu");

      // Another window takes the focus: the native Open dialog.
      await reopen();
      app.key(app.windowId, "ctrl+o");
      const dialog = await app.waitForDialog("Open");
      xdotool("windowfocus", "--sync", dialog);
      await waitMenus(0, "focus loss to close the menu");
      app.key(dialog, "Escape");
      await waitDialogGone(app, dialog);
    },
  );

  it(
    "Export selected… proposes a -pages file beside the source and writes the selected pages",
    { timeout: 90000 },
    async () => {
      const report = path.join(dir, "report.PDF");
      fs.writeFileSync(report, simplePdf(3));
      // Pages picked in the previous document must not ride along.
      await select([1, 4]);
      await openFiles(app, [report]);
      await showPagesPanel();
      await rightClickPage(2);
      await waitMenus(1, "the page menu");
      await chooseRow("Export selected…");
      await waitMenus(0, "the menu to close on choosing");
      const dialog = await app.waitForDialog("Save");
      assert.equal((await lastSaveDialog(app)).defaultPath, path.join(dir, "report-pages.pdf"));
      app.key(dialog, "Return");
      await waitDialogGone(app, dialog);
      const exported = path.join(dir, "report-pages.pdf");
      await waitFor(() => fs.existsSync(exported), { what: "the exported file" });
      qpdfCheck(exported);
      assert.equal(pageCount(exported), 1);
      assert.match(run("mutool", ["draw", "-F", "txt", exported]), /Page 2/);
      assert.equal(pageCount(report), 3, "the source is untouched");
    },
  );

  it(
    "a page-edit save that would drop a bookmark added on a deleted page asks first: Cancel keeps both, Save pages writes and the reload clears them",
    { timeout: 120000 },
    async () => {
      const report = path.join(dir, "report.PDF");
      const before = fs.readFileSync(report);
      // Ctrl+B belongs to a focused field, the thumbnails' check boxes among
      // them. The bookmark goes on page 3, which is deleted below.
      await goToPage(app, 3);
      const page = await app.client.findElement(
        "css selector",
        '#viewer .page[data-page-number="3"]',
      );
      await app.client.elementClick(page[ELEMENT]);
      app.key(app.windowId, "ctrl+b");
      await waitFor(
        () => app.exec(`return Boolean(document.querySelector("#outlinesView input.qn-bm-input"))`),
        {
          what: "the new bookmark",
        },
      );
      app.key(app.windowId, "Return");
      assert.equal((await bookmarkMarks(app)).dot, true);
      await showPagesPanel();

      // Delete pages 2 and 3 from the menu.
      await select([2, 3]);
      await openMenuOn(3);
      await chooseRow("Delete");
      await waitFor(() => app.exec(`return PDFViewerApplication.pdfViewer.pagesCount === 1`), {
        what: "the deletion",
      });

      const asked = (await dialogsAsked(app)).length;
      app.key(app.windowId, "ctrl+s");
      let dialog = await app.waitForDialog("Quellin PDF");
      const question = (await dialogsAsked(app)).slice(asked);
      assert.deepEqual(question, [
        {
          kind: "confirmDialog",
          text: PAGE_SAVE_QUESTION,
          options: {
            title: "Quellin PDF",
            kind: "warning",
            okLabel: "Save pages",
            cancelLabel: "Cancel",
          },
        },
      ]);
      app.key(dialog, "Escape");
      await waitDialogGone(app, dialog);
      await sleep(1000);
      assert.ok(fs.readFileSync(report).equals(before), "Cancel writes nothing");
      assert.deepEqual(otherWindows(app), [], "and asks nothing more");
      assert.equal(
        await app.exec(`return PDFViewerApplication.pdfThumbnailViewer.hasStructuralChanges()`),
        true,
      );
      assert.equal((await bookmarkMarks(app)).saveOptions.newOutline.length, 1);

      // Save pages: the rebuilt file goes straight over the tab's own file.
      await resetToast(app);
      await markDocument(app, "edited");
      app.key(app.windowId, "ctrl+s");
      dialog = await app.waitForDialog("Quellin PDF");
      app.key(dialog, "Tab", "Return");
      await waitDialogGone(app, dialog);
      await waitToast(app, "Saved report.PDF");
      await waitLoaded(app, report);
      qpdfCheck(report);
      assert.equal(pageCount(report), 1);
      assert.equal(
        run("mutool", ["show", report, "outline"]).trim(),
        "",
        "the bookmark was not carried",
      );
      await waitFor(async () => (await bookmarkMarks(app)).saveOptions === null, {
        what: "the reload to clear the bookmark edits",
      });
      const marks = await bookmarkMarks(app);
      assert.deepEqual([marks.dot, marks.starred], [false, false]);
    },
  );
});
