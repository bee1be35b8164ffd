import assert from "node:assert/strict";
import test, { beforeEach } from "node:test";

import { installDomExtras } from "./lib/dom-extras.mjs";
import { fire, installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";
import { FAKED, calls, makeDocument, makeViewer, resetFakes, state } from "./lib/feature-fakes.mjs";

fakeModules(new URL("./lib/feature-fakes.mjs", import.meta.url), FAKED);
installDom();
installDomExtras({ width: 1100, height: 800, menuSize: [190, 120] });
const menu = await import("../../src/web/quellin/page-menu.js");
const { keptPages } = await import("../../src/web/quellin/page-edits.js");

const sidebar = document.createElement("div");
sidebar.id = "viewsManagerContent";
const thumbnails = document.createElement("div");
thumbnails.id = "thumbnailsView";
sidebar.append(thumbnails);
const elsewhere = document.createElement("div");
document.body.append(sidebar, elsewhere);
menu.initPageContextMenu();

// pdf.js's thumbnails: a click on a checkbox toggles it (and pdf.js's selection).
function showPages(count, selected = []) {
  thumbnails.replaceChildren();
  for (let n = 1; n <= count; n++) {
    const thumb = document.createElement("div");
    thumb.className = "thumbnail";
    thumb.setAttribute("page-number", n);
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = selected.includes(n);
    box.addEventListener("click", () => {
      box.checked = !box.checked;
      calls.push(["toggle", n]);
    });
    const image = document.createElement("div");
    thumb.append(box, image);
    thumbnails.append(thumb);
  }
}
const selected = () =>
  thumbnails.children
    .filter((t) => t.querySelector("input").checked)
    .map((t) => Number(t.getAttribute("page-number")));
const popup = () =>
  document.body.children.find((c) => c.classList.contains("qn-context-popup")) ?? null;
const rows = () =>
  popup()
    .children.filter((c) => c.classList.contains("qn-menu-item"))
    .map((row) => [
      row.querySelector(".qn-menu-label").textContent,
      row.querySelector(".qn-menu-shortcut")?.textContent ?? null,
      !row.disabled,
    ]);
const rightClick = (page, at = { clientX: 100, clientY: 200 }) =>
  fire(thumbnails.children[page - 1].children[1], "contextmenu", at);

beforeEach(() => {
  resetFakes();
  menu.closePageMenu();
  state.viewer = makeViewer(makeDocument());
});

test("a right-click outside the selection selects only that page; inside, the selection stays", () => {
  showPages(6, [1, 2, 3]);
  const event = rightClick(5);
  assert.equal(event.defaultPrevented, true);
  assert.deepEqual(selected(), [5]);
  assert.deepEqual(rows(), [
    ["Delete", "Del", true],
    ["Cut", "Ctrl+X", true],
    ["Copy", "Ctrl+C", true],
    ["Insert Pages from File…", null, true],
    ["Export selected…", null, true],
  ]);
  assert.equal(popup().getAttribute("role"), "menu");
  assert.equal(popup().children.filter((c) => c.classList.contains("qn-menu-sep")).length, 1);

  showPages(6, [2, 3, 4]);
  calls.length = 0;
  rightClick(3);
  assert.deepEqual(selected(), [2, 3, 4]);
  assert.deepEqual(
    calls.filter(([n]) => n === "toggle"),
    [],
  );
  // Choosing a row closes the menu first, then asks pdf.js to act on its selection.
  popup()
    .children.find((c) => c.textContent.startsWith("Delete"))
    .click();
  assert.equal(popup(), null);
  assert.deepEqual(calls.at(-1), [
    "dispatch",
    "editingaction",
    { source: "quellinPageMenu", name: "deletePage" },
  ]);
  // Inserting pages is the application's own action, not pdf.js's.
  rightClick(3);
  popup()
    .children.find((c) => c.textContent.startsWith("Insert Pages"))
    .click();
  assert.equal(popup(), null);
  assert.deepEqual(calls.at(-1), ["pickAndInsert"]);
});

test("rows follow the selection: every page or a one-page document cannot lose pages", () => {
  for (const [count, picked] of [
    [3, [1, 2, 3]],
    [1, []],
  ]) {
    showPages(count, picked);
    rightClick(1);
    assert.deepEqual(
      rows().map(([label, , enabled]) => [label, enabled]),
      [
        ["Delete", false],
        ["Cut", false],
        ["Copy", true],
        ["Insert Pages from File…", true],
        ["Export selected…", true],
      ],
    );
  }
  state.mac = true;
  showPages(2);
  rightClick(1);
  assert.deepEqual(
    rows().map(([, shortcut]) => shortcut),
    ["Del", "⌘X", "⌘C", null, null],
  );
});

test("the menu stays 2 px inside the window near its corner", () => {
  showPages(2);
  rightClick(1, { clientX: 1095, clientY: 790 });
  assert.deepEqual(popup().style, { left: "908px", top: "678px" });
  rightClick(1, { clientX: -5, clientY: 0 });
  assert.deepEqual(popup().style, { left: "2px", top: "2px" });
});

test("a right-click elsewhere closes the menu and leaves the event alone; Escape, scroll, resize, blur close it", () => {
  showPages(2);
  const dismissals = [
    () => fire(elsewhere, "contextmenu"),
    () => fire(document, "keydown", { key: "Escape" }),
    () => thumbnails.children[0].dispatchEvent(new Event("scroll")),
    () => window.dispatchEvent(new Event("resize")),
    () => window.dispatchEvent(new Event("blur")),
    () => fire(elsewhere, "pointerdown"),
  ];
  for (const dismiss of dismissals) {
    rightClick(1);
    assert.ok(popup());
    const event = dismiss();
    assert.equal(popup(), null, String(dismiss));
    assert.equal(event?.defaultPrevented ?? false, false);
  }
  rightClick(1);
  fire(popup(), "pointerdown");
  fire(document, "keydown", { key: "a" });
  assert.ok(popup(), "a press inside the menu or another key keeps it");
});

test("an export proposes a new file beside the open one; a page-edit save keeps the normal targets", () => {
  for (const [path, expected] of [
    ["/docs/report.PDF", "/docs/report-pages.pdf"],
    [null, "pages.pdf"],
  ]) {
    resetFakes();
    if (path) {
      state.tabs = [{ id: 1, path }];
      state.activeTabId = 1;
    }
    menu.installPageMenuHooks();
    window.quellinOnExtractSave(false);
    assert.deepEqual(calls, []);
    window.quellinOnExtractSave(true);
    assert.deepEqual(calls, [["presetSaveDialog", expected]]);
  }
});

test("a page-edit save asks only when bookmarks added on deleted pages would be dropped", async () => {
  menu.installPageMenuHooks();
  const kept = [1, 2, 3, 4];
  state.viewer.pdfThumbnailViewer = {
    getStructuralChanges: () => [{ document: null, includePages: kept, pageIndices: [0, 1, 2, 3] }],
  };
  const tab = { id: 1, path: "/docs/a.pdf", bookmarksDirty: false, bookmarks: [] };
  state.tabs = [tab];
  state.activeTabId = 1;
  assert.equal(await window.quellinConfirmPageSave(), true);

  // Bookmark edits on kept pages ride along with the save: nothing to ask.
  tab.bookmarksDirty = true;
  tab.bookmarks = [{ title: "Page 3", pageIndex: 2 }];
  assert.equal(await window.quellinConfirmPageSave(), true);
  assert.deepEqual(calls, []);

  tab.bookmarks.push({ title: "Page 1", pageIndex: 0 });
  for (const [answer, expected] of [
    [true, true],
    [false, false],
    [new Error("no dialog"), true],
  ]) {
    calls.length = 0;
    state.confirm = answer;
    assert.equal(await window.quellinConfirmPageSave(), expected);
    assert.deepEqual(calls[0][2], {
      title: "Quellin PDF",
      kind: "warning",
      okLabel: "Save pages",
      cancelLabel: "Cancel",
    });
    assert.match(calls[0][1], /^A bookmark you added points at a deleted page/);
  }
});

test("the pages page edits keep, from pdf.js's structural changes", () => {
  const cases = [
    [[{ document: null }], 4, [0, 1, 2, 3]],
    [[{ document: null, includePages: [0, [2, 3]] }], 5, [0, 2, 3]],
    [[{ document: null, excludePages: [1] }], 3, [0, 2]],
    [
      [
        { document: null, includePages: [3] },
        { document: null, includePages: [0] },
      ],
      4,
      [0, 3],
    ],
  ];
  for (const [changes, pages, expected] of cases) {
    assert.deepEqual([...keptPages(changes, pages)].sort(), expected, JSON.stringify(changes));
  }
  assert.equal(keptPages(null, 3), null);
});

test("after a page edit the drawn pages are drawn anew, keeping their layers", async () => {
  const pages = [0, 3, 3].map((renderingState) => ({
    renderingState,
    reset(options) {
      calls.push(["reset", options]);
    },
  }));
  state.viewer.pdfViewer = { _pages: pages, update: () => calls.push(["update"]) };
  await menu.installPageEditRedraw();
  state.viewer.eventBus.dispatch("pagesedited", { type: "delete" });
  assert.deepEqual(
    calls.filter(([n]) => n !== "dispatch"),
    [],
    "after pdf.js's own redraw request",
  );
  await new Promise((resolve) => setTimeout(resolve, 0));
  const keep = {
    keepAnnotationLayer: true,
    keepAnnotationEditorLayer: true,
    keepXfaLayer: true,
    keepTextLayer: true,
  };
  assert.deepEqual(
    calls.filter(([n]) => n !== "dispatch"),
    [["reset", keep], ["reset", keep], ["update"]],
  );
});

test("a document change empties the selection while the old thumbnails still stand", () => {
  showPages(4, [1, 4]);
  const handed = [];
  const thumbnailViewer = {
    setDocument(doc) {
      handed.push([doc, selected()]);
      showPages(3);
    },
  };
  menu.clearSelectionOnDocumentChange(thumbnailViewer);
  calls.length = 0;
  thumbnailViewer.setDocument("next");
  // pdf.js learnt of each page leaving the selection, before the new document.
  assert.deepEqual(calls, [
    ["toggle", 1],
    ["toggle", 4],
  ]);
  assert.deepEqual(handed, [["next", []]]);
  thumbnailViewer.setDocument(null);
  assert.deepEqual(calls.length, 2);
});

test("Shift+F10 or the Menu key on a thumbnail opens the menu at its first row; Escape gives focus back", () => {
  for (const keys of [{ key: "F10", shiftKey: true }, { key: "ContextMenu" }]) {
    showPages(3, [1]);
    const image = thumbnails.children[1].children[1];
    image.focus();
    const event = fire(image, "keydown", keys);
    assert.equal(event.defaultPrevented, true);
    assert.deepEqual(selected(), [2], "the page under focus is selected alone");
    const menuRows = popup().children.filter((c) => c.classList.contains("qn-menu-item"));
    assert.equal(document.activeElement, menuRows[0]);
    assert.equal(menuRows[0].getAttribute("aria-keyshortcuts"), "Delete");
    fire(document.activeElement, "keydown", { key: "ArrowDown" });
    assert.equal(document.activeElement, menuRows[1]);
    const escape = fire(document.activeElement, "keydown", { key: "Escape" });
    assert.equal(escape.defaultPrevented, true);
    assert.equal(popup(), null);
    assert.equal(document.activeElement, image);
  }
  // Elsewhere the keys are not the menu's.
  const plain = fire(elsewhere, "keydown", { key: "F10", shiftKey: true });
  assert.equal(plain.defaultPrevented, false);
  assert.equal(popup(), null);
});

test("a row chosen from the keyboard leaves focus in the panel, not on the page body", () => {
  showPages(3, [2]);
  const image = thumbnails.children[1].children[1];
  image.focus();
  fire(image, "keydown", { key: "ContextMenu" });
  // pdf.js removes the deleted page's thumbnail.
  document.activeElement.click();
  assert.deepEqual(calls.at(-1)[2], { source: "quellinPageMenu", name: "deletePage" });
  assert.equal(document.activeElement, image);
  fire(image, "keydown", { key: "ContextMenu" });
  thumbnails.children[1].remove();
  document.activeElement.click();
  assert.equal(document.activeElement, thumbnails);
});
