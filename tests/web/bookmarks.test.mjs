import assert from "node:assert/strict";
import test, { beforeEach } from "node:test";

import { installDomExtras } from "./lib/dom-extras.mjs";
import { FakeEvent, fire, installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";
import { FAKED, calls, makeDocument, makeViewer, resetFakes, state } from "./lib/feature-fakes.mjs";

fakeModules(new URL("./lib/feature-fakes.mjs", import.meta.url), FAKED);
installDom();
installDomExtras();
const bm = await import("../../src/web/quellin/bookmarks.js");

const view = document.createElement("div");
view.id = "outlinesView";
document.body.append(view);

// A B(B1 B2) C: paths [0] [1] [1,0] [1,1] [2].
const OUTLINE = [
  { title: "A", items: [] },
  {
    title: "B",
    items: [
      { title: "B1", items: [] },
      { title: "B2", items: [] },
    ],
  },
  { title: "C", items: [] },
];

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function openTab(id, { outline = null, fingerprints } = {}) {
  const tab = { id, path: `/docs/${id}.pdf`, name: `${id}.pdf` };
  state.tabs.push(tab);
  state.activeTabId = id;
  const doc = makeDocument({ outline, fingerprints });
  state.viewer = makeViewer(doc, {
    url: `quellin-file://localhost/${encodeURIComponent(tab.path)}`,
  });
  return { tab, doc, viewer: state.viewer };
}

async function loadTab(id, options) {
  const opened = openTab(id, options);
  await bm.subscribeBookmarkEvents();
  opened.viewer.eventBus.dispatch("documentloaded", {});
  opened.viewer.eventBus.dispatch("outlineloaded", {});
  await settle();
  return opened;
}

const topRows = () => view.children.filter((c) => c.classList.contains("treeItem"));
const rowTitles = (rows = topRows()) =>
  rows.map((row) => {
    const input = row.querySelector("input");
    const title = input ? `[${input.value}]` : row.querySelector("a").textContent;
    const [list] = row.children.filter((c) => c.classList.contains("treeItems"));
    const kids = list ? list.children.filter((c) => c.classList.contains("treeItem")) : [];
    return kids.length > 0 ? [title, rowTitles(kids)] : title;
  });
const control = (row, label) =>
  row.children
    .find((c) => c.classList.contains("qn-bm-controls"))
    .children.find((b) => b.title === label);
const barIds = () =>
  view.children.filter((c) => !c.classList.contains("treeItem")).map((c) => c.id);

beforeEach(() => {
  resetFakes();
  bm.resetBookmarksForTests();
  view.replaceChildren();
  window.quellinBookmarks = undefined;
});

test("adding on page 3 of a file without bookmarks: renaming row, dirty mark, save bar above the add row", async () => {
  const { tab, viewer } = await loadTab("plain");
  assert.deepEqual(barIds(), ["qnAddBookmarkRow"]);
  viewer.pdfViewer._location = { pageNumber: 3, left: 0, top: 792.4 };
  await bm.addBookmark();

  assert.deepEqual(tab.bookmarks, [{ title: "Page 3", pageIndex: 2, left: 0, top: 792.4 }]);
  assert.equal(tab.bookmarksDirty, true);
  assert.ok(calls.some(([name]) => name === "updateChrome"));
  assert.deepEqual(
    calls.find(([name]) => name === "switchView"),
    ["switchView", 2, true],
  );
  assert.deepEqual(barIds(), ["qnSaveBookmarksRow", "qnAddBookmarkRow"]);
  assert.deepEqual(rowTitles(), ["[Page 3]"]);
  const input = view.querySelector("input");
  assert.equal(document.activeElement, input);
  assert.equal(input.selected, true);
  // The added row's destination: the page's reference and the view's corner.
  const item = viewer.pdfOutlineViewer.rendered.at(-1)[0];
  assert.deepEqual(item.dest, [{ num: 103, gen: 0 }, { name: "XYZ" }, 0, 792.4, null]);

  // The save bar runs the viewer's save-or-download.
  view.querySelector("#qnSaveBookmarksRow button").click();
  assert.equal(calls.filter(([n, e]) => n === "dispatch" && e === "download").length, 1);
});

test("a document without bookmarks keeps the Bookmarks view reachable, also once the last added one is deleted", async () => {
  const { tab, viewer } = await loadTab("empty");
  const views = viewer.viewsManager;
  // pdf.js disabled the view for the empty outline; the merged panel has the add row.
  assert.equal(views.outlineButton.disabled, false);
  await bm.addBookmark();
  assert.equal(views.active, 2);
  control(topRows()[0], "Delete bookmark").click();
  await settle();
  assert.deepEqual([tab.bookmarks, views.active, views.outlineButton.disabled], [[], 2, false]);
  assert.deepEqual(barIds(), ["qnAddBookmarkRow"]);
});

test("adding without a location takes the current page, without a document does nothing", async () => {
  const { tab, viewer } = await loadTab("current");
  viewer.pdfViewer.currentPageNumber = 4;
  await bm.addBookmark();
  assert.deepEqual(tab.bookmarks, [{ title: "Page 4", pageIndex: 3, left: null, top: null }]);
  viewer.pdfDocument = null;
  await bm.addBookmark();
  assert.equal(tab.bookmarks.length, 1);
});

test("renaming: Enter stores, blank Enter and Escape keep the old title, blur stores", async () => {
  const cases = [
    ["Enter", "  Chapter one ", "Chapter one", true],
    ["Enter", "   ", "Page 1", false],
    ["Escape", "Other", "Page 1", false],
    ["blur", "Typed", "Typed", true],
  ];
  for (const [how, typed, expected, changed] of cases) {
    view.replaceChildren();
    const { tab } = await loadTab(`rename-${how}-${expected}`);
    await bm.addBookmark();
    calls.length = 0;
    const input = view.querySelector("input");
    input.value = typed;
    if (how === "blur") {
      document.body.focus();
    } else {
      const event = fire(input, "keydown", { key: how });
      assert.equal(event.stopped, true, "the page's shortcuts do not see the key");
    }
    await settle();
    assert.equal(tab.bookmarks[0].title, expected, `${how} "${typed}"`);
    assert.equal(
      calls.some(([name]) => name === "updateChrome"),
      changed,
    );
    assert.deepEqual(rowTitles(), [expected], "the input is gone");
  }
});

test("deleting document bookmarks: subtrees go, paths refer to the outline as loaded", async () => {
  const { tab } = await loadTab("outlined", { outline: OUTLINE });
  assert.deepEqual(rowTitles(), ["A", ["B", ["B1", "B2"]], "C"]);
  // Document rows carry only a delete control; child rows are decorated too.
  const [, rowB] = topRows();
  assert.deepEqual(
    rowB.children
      .find((c) => c.classList.contains("qn-bm-controls"))
      .children.map((b) => b.textContent),
    ["×"],
  );
  control(topRows()[0], "Delete bookmark (removed from the PDF when you save)").click();
  await settle();
  assert.deepEqual(rowTitles(), [["B", ["B1", "B2"]], "C"]);
  control(topRows()[1], "Delete bookmark (removed from the PDF when you save)").click();
  await settle();
  assert.deepEqual(tab.deletedOutline, [[0], [2]]);
  control(topRows()[0], "Delete bookmark (removed from the PDF when you save)").click();
  await settle();
  assert.deepEqual(rowTitles(), []);
  assert.deepEqual(window.quellinBookmarks, undefined);
  bm.installBookmarkHooks();
  assert.deepEqual(window.quellinBookmarks.saveOptions(), {
    newOutline: null,
    deleteOutline: [[0], [2], [1]],
  });
});

test("deleting a child keeps its siblings' paths", async () => {
  const { tab } = await loadTab("child", { outline: OUTLINE });
  const [, rowB] = topRows();
  const [childList] = rowB.children.filter((c) => c.classList.contains("treeItems"));
  control(childList.children[0], "Delete bookmark (removed from the PDF when you save)").click();
  await settle();
  assert.deepEqual(rowTitles(), ["A", ["B", ["B2"]], "C"]);
  const [, rowB2] = topRows();
  const [list2] = rowB2.children.filter((c) => c.classList.contains("treeItems"));
  control(list2.children[0], "Delete bookmark (removed from the PDF when you save)").click();
  await settle();
  assert.deepEqual(tab.deletedOutline, [
    [1, 0],
    [1, 1],
  ]);
});

test("added bookmarks come last, in order; two added and deleted again leave the tab clean", async () => {
  const { tab, viewer } = await loadTab("adds", { outline: OUTLINE });
  bm.installBookmarkHooks();
  viewer.pdfViewer._location = { pageNumber: 5, left: 10, top: 20 };
  await bm.addBookmark();
  viewer.pdfViewer._location = { pageNumber: 1, left: 10, top: 20 };
  await bm.addBookmark();
  document.body.focus();
  await settle();
  assert.deepEqual(rowTitles(), ["A", ["B", ["B1", "B2"]], "C", "Page 5", "Page 1"]);
  assert.deepEqual(window.quellinBookmarks.saveOptions(), {
    newOutline: [
      { title: "Page 5", pageIndex: 4, left: 10, top: 20 },
      { title: "Page 1", pageIndex: 0, left: 10, top: 20 },
    ],
    deleteOutline: null,
  });
  const added = topRows().slice(-2);
  assert.equal(added[0].querySelector("a").title, "Bookmark: written into the PDF when you save");
  assert.deepEqual(
    added[0].children
      .find((c) => c.classList.contains("qn-bm-controls"))
      .children.map((b) => b.title),
    ["Rename bookmark", "Delete bookmark"],
  );
  control(added[0], "Delete bookmark").click();
  await settle();
  control(topRows().at(-1), "Delete bookmark").click();
  await settle();
  assert.equal(tab.bookmarksDirty, false);
  assert.equal(window.quellinBookmarks.saveOptions(), null);
  assert.deepEqual(barIds(), ["qnAddBookmarkRow"]);
});

test("an added bookmark whose page is gone shows without a link; an unreadable outline shows the added ones", async () => {
  const { tab, doc, viewer } = await loadTab("gone", { outline: new Error("broken outline") });
  tab.bookmarks = [{ title: "", pageIndex: 9, left: null, top: null }];
  await bm.renderMergedOutline();
  const [item] = viewer.pdfOutlineViewer.rendered.at(-1);
  assert.equal(item.title, "Page 10");
  assert.equal(item.dest, null);
  assert.equal(doc.numPages, 5);
});

test("pdf.js's own render of a deeply nested outline gets the panel's depth limit", async () => {
  const { viewer, doc } = await loadTab("deep");
  let deep = [];
  for (let level = 100; level >= 1; level--) {
    deep = [{ title: `Level ${level}`, items: deep }];
  }
  const depth = (items) => (items.length > 0 ? 1 + depth(items[0].items) : 0);
  viewer.pdfOutlineViewer.render({ outline: deep, pdfDocument: doc });
  assert.equal(depth(viewer.pdfOutlineViewer.rendered.at(-1)), 64);
  assert.equal(depth(deep), 100, "the document's outline itself is left as it is");
});

test("the outline view keeps its page state across the merged render", async () => {
  const { viewer } = await loadTab("state", { outline: OUTLINE });
  const outlineViewer = viewer.pdfOutlineViewer;
  outlineViewer._isPagesLoaded = true;
  outlineViewer._currentPageNumber = 4;
  await bm.renderMergedOutline();
  assert.equal(outlineViewer._isPagesLoaded, true);
  assert.equal(outlineViewer._currentPageNumber, 4);
  assert.equal(await outlineViewer._currentOutlineItemCapability.promise, true);
  // Its own `outlineloaded` does not start another render.
  assert.equal(outlineViewer.rendered.length, 2);
});

test("only the latest render for the shown document reaches the panel", async () => {
  const first = await loadTab("first", { outline: OUTLINE });
  first.tab.bookmarks = [{ title: "Mine", pageIndex: 0, left: null, top: null }];
  const rendering = bm.renderMergedOutline();
  // The user switches tabs while the render awaits the engine; the viewer
  // still holds the first tab's document until the queued open runs.
  const second = { id: "second", path: "/docs/second.pdf", name: "second.pdf" };
  state.tabs.push(second);
  state.activeTabId = "second";
  await rendering;
  const early = bm.renderMergedOutline();
  await early;
  assert.equal(first.viewer.pdfOutlineViewer.rendered.length, 1, "no render of either tab's edits");

  // Two renders in a row: the first one is dropped.
  state.activeTabId = "first";
  const a = bm.renderMergedOutline();
  first.tab.bookmarks.push({ title: "Later", pageIndex: 1, left: null, top: null });
  const b = bm.renderMergedOutline();
  await Promise.all([a, b]);
  assert.equal(first.viewer.pdfOutlineViewer.rendered.length, 2);
  assert.deepEqual(rowTitles(), ["A", ["B", ["B1", "B2"]], "C", "Mine", "Later"]);
});

test("saves and reloads: the mark clears on save, the edit set once the tab's own file is reloaded", async () => {
  // Save As to another file: the document stays, the set stays for the next save.
  const { tab, viewer, doc } = await loadTab("saved", {
    outline: OUTLINE,
    fingerprints: ["same", null],
  });
  await bm.addBookmark();
  document.body.focus();
  await settle();
  viewer.eventBus.dispatch("quellindocumentsaved", {});
  await settle();
  assert.equal(tab.bookmarksDirty, false);
  assert.equal(tab.bookmarks.length, 1);
  assert.deepEqual(barIds(), ["qnAddBookmarkRow"]);
  assert.deepEqual(rowTitles(), ["A", ["B", ["B1", "B2"]], "C", "Page 1"]);
  // Switching away and back reloads the unchanged file: the set stays.
  viewer.pdfDocument = makeDocument({ outline: OUTLINE, fingerprints: ["same", null] });
  viewer.eventBus.dispatch("documentloaded", {});
  assert.equal(tab.bookmarks.length, 1);

  // Save over the tab's own file, which has no /ID: the viewer closed the
  // document for the write; the reloaded file has the same fingerprint.
  viewer.pdfDocument = null;
  viewer.eventBus.dispatch("quellindocumentsaved", {});
  viewer.pdfDocument = makeDocument({
    outline: [...OUTLINE, { title: "Page 1", items: [] }],
    fingerprints: ["same", null],
  });
  viewer.eventBus.dispatch("documentloaded", {});
  viewer.eventBus.dispatch("outlineloaded", {});
  await settle();
  assert.deepEqual(tab.bookmarks, []);
  assert.deepEqual(tab.deletedOutline, []);
  assert.deepEqual(rowTitles(), ["A", ["B", ["B1", "B2"]], "C", "Page 1"]);
  // The saved bookmark is now a document bookmark: only a delete control.
  assert.deepEqual(
    topRows()
      .at(-1)
      .children.find((c) => c.classList.contains("qn-bm-controls"))
      .children.map((b) => b.title),
    ["Delete bookmark (removed from the PDF when you save)"],
  );
  assert.ok(doc);
});

test("a changed fingerprint clears the edit set", async () => {
  const { tab, viewer } = await loadTab("changed", { fingerprints: ["one", null] });
  tab.deletedOutline = [[0]];
  tab.bookmarksDirty = true;
  viewer.pdfDocument = makeDocument({ fingerprints: ["two", null] });
  calls.length = 0;
  viewer.eventBus.dispatch("documentloaded", {});
  assert.deepEqual(
    [tab.deletedOutline, tab.bookmarksDirty, tab.lastFingerprint],
    [[], false, "two"],
  );
  assert.ok(calls.some(([name]) => name === "updateChrome"));
});

test("the toolbar button sits before the editor buttons and opens the Bookmarks view", () => {
  const toolbar = document.createElement("div");
  const editors = document.createElement("div");
  editors.id = "editorModeButtons";
  toolbar.append(editors);
  document.body.append(toolbar);
  state.viewer = makeViewer(makeDocument());
  const button = bm.createBookmarkButton();
  assert.equal(toolbar.children[0], button);
  assert.deepEqual(
    [button.id, button.className, button.title, button.getAttribute("aria-label")],
    ["quellinAddBookmark", "toolbarButton", "Bookmarks", "Bookmarks"],
  );
  button.click();
  assert.deepEqual(calls.at(-1), ["switchView", 2, true]);
  assert.ok(FakeEvent);
});

test("by keyboard: a rename ended with Enter or Escape, or a delete, leaves focus on a bookmark row; the save bar is announced once", async () => {
  const { tab } = await loadTab("keys");
  const bar = () => view.children.find((c) => c.id === "qnSaveBookmarksRow");
  await bm.addBookmark();
  assert.equal(bar().getAttribute("role"), "alert");
  assert.equal(bar().firstElementChild.textContent, "Unsaved bookmark changes.");
  await bm.addBookmark();
  // Re-rendered, the bar is not announced again.
  assert.equal(bar().getAttribute("role"), null);
  const input = view.querySelector("input");
  input.value = "Chapter One";
  fire(input, "keydown", { key: "Enter" });
  await settle();
  await settle();
  assert.deepEqual(rowTitles(), ["Page 1", "Chapter One"]);
  assert.equal(document.activeElement, topRows()[1].querySelector("a"));

  control(topRows()[0], "Rename bookmark").click();
  fire(view.querySelector("input"), "keydown", { key: "Escape" });
  await settle();
  await settle();
  assert.equal(document.activeElement, topRows()[0].querySelector("a"));

  control(topRows()[0], "Delete bookmark").click();
  await settle();
  await settle();
  assert.deepEqual(rowTitles(), ["Chapter One"]);
  assert.equal(document.activeElement, topRows()[0].querySelector("a"));
  control(topRows()[0], "Delete bookmark").click();
  await settle();
  await settle();
  assert.equal(document.activeElement, view.querySelector("#qnAddBookmarkRow button"));
  assert.equal(tab.bookmarksDirty, false);
  assert.equal(bar(), undefined);
});
