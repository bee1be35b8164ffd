// The Bookmarks panel. Each tab keeps an outline edit set (outline-edits.js)
// that leaves the file untouched until a save writes it in (the viewer's save
// operations ask `window.quellinBookmarks.saveOptions()` for it). The panel
// shows pdf.js's outline view of the document with the edit set merged in,
// plus the add row, the save bar and per-row controls. This is the one module
// that touches the outline view's internals.

import { $, IDS } from "./dom.js";
import { restoreFocus } from "./focus.js";
import { host } from "./host.js";
import {
  addBookmarkEdit,
  deleteOutlineItem,
  noteOutlineLoaded,
  noteOutlineSaved,
  outlineSaveOptions,
  pruneOutline,
  refreshOutlineDirty,
  removeAddedBookmark,
  renameBookmarkEdit,
} from "./outline-edits.js";
import { activeTab, updateChrome } from "./tabs.js";
import { viewerApp, whenViewerReady } from "./viewer.js";

// pdf.js's SidebarView.OUTLINE.
export const SIDEBAR_VIEW_OUTLINE = 2;

const BOOKMARK_ICON_PATH =
  "M4.5 1A1.5 1.5 0 0 0 3 2.5v12.1a.4.4 0 0 0 .63.33L8 12l4.37 2.93a.4.4 0 0 0 .63-.33V2.5A1.5 1.5 0 0 0 11.5 1h-7zm.5 1.5h6v10.2L8 10.2l-3 2.5V2.5z";

// Counts merged renders; a render that is no longer the latest drops its result.
let outlineRenderToken = 0;
// True only while this module itself has pdf.js render the outline, which
// fires `outlineloaded` synchronously.
let suppressOutlineLoaded = false;
// The document the last `documentloaded` of the active tab announced.
let loadedDocument = null;
// The tab whose save bar has been announced: the bar is an alert only on the
// render where it appears, not on every render after.
let saveBarAnnounced = null;

function fileUrlOf(path) {
  return typeof host.fileUrl === "function" ? host.fileUrl(path) : null;
}

// Whether the viewer's document is the tab's file. Right after a tab switch
// the viewer still holds the previous tab's document until the queued open
// runs; edits must never be drawn over the wrong document.
function viewerShowsTab(app, tab) {
  const expected = fileUrlOf(tab.path);
  if (typeof app.url !== "string" || !app.url || !expected) {
    return true;
  }
  return app.url === expected;
}

function fingerprintOf(doc) {
  return Array.isArray(doc?.fingerprints) ? doc.fingerprints.filter(Boolean).join("|") : "";
}

// The active tab's edit set as a save carries it, or null.
export function saveOptions() {
  return outlineSaveOptions(activeTab());
}

export function markBookmarksDirty(tab) {
  refreshOutlineDirty(tab);
  updateChrome();
}

async function addedOutlineItem(doc, bookmark) {
  let dest = null;
  try {
    const page = await doc.getPage(bookmark.pageIndex + 1);
    dest = [page.ref, { name: "XYZ" }, bookmark.left ?? null, bookmark.top ?? null, null];
  } catch {
    // The page is gone (pages deleted meanwhile): the row shows without a link.
  }
  return {
    title: bookmark.title || `Page ${bookmark.pageIndex + 1}`,
    dest,
    url: null,
    items: [],
    bold: false,
    italic: false,
    color: null,
  };
}

export async function renderMergedOutline() {
  const app = viewerApp();
  const doc = app?.pdfDocument;
  const outlineViewer = app?.pdfOutlineViewer;
  const tab = activeTab();
  if (!doc || !outlineViewer || !tab || !viewerShowsTab(app, tab)) {
    return;
  }
  const token = ++outlineRenderToken;
  const added = tab.bookmarks ?? [];

  let outline = null;
  try {
    outline = await doc.getOutline();
  } catch {
    // Unreadable outline: only the added bookmarks and the add row show.
  }
  const { kept, records } = pruneOutline(outline, tab.deletedOutline ?? []);
  const addedItems = [];
  for (const bookmark of added) {
    addedItems.push(await addedOutlineItem(doc, bookmark));
  }

  if (token !== outlineRenderToken || viewerApp()?.pdfDocument !== doc || activeTab() !== tab) {
    return;
  }

  const { _isPagesLoaded: pagesLoaded, _currentPageNumber: currentPage } = outlineViewer;
  const views = app.viewsManager;
  const showingOutline = views?.active === SIDEBAR_VIEW_OUTLINE;
  suppressOutlineLoaded = true;
  try {
    outlineViewer.render({ outline: [...kept, ...addedItems], pdfDocument: doc });
  } finally {
    suppressOutlineLoaded = false;
  }
  // The sidebar answers an outline without items by disabling the Bookmarks
  // view and leaving it. The merged panel always has the add row, so the
  // view stays reachable: a document without bookmarks is where one is
  // added first.
  if (views?.outlineButton) {
    views.outlineButton.disabled = false;
    if (showingOutline && views.active !== SIDEBAR_VIEW_OUTLINE) {
      views.switchView(SIDEBAR_VIEW_OUTLINE);
    }
  }
  outlineViewer._isPagesLoaded = pagesLoaded;
  outlineViewer._currentPageNumber = currentPage;
  if (pagesLoaded) {
    outlineViewer._currentOutlineItemCapability?.resolve(true);
  }
  decorateRows(tab, records, added.length);
}

// After the panel's next render (which replaces every row), puts focus on
// what `find` returns, or on the add row's button, so that keyboard work in
// the panel goes on where it was.
function refocusAfter(render, find) {
  Promise.resolve(render).then(() => {
    restoreFocus(find() ?? $(IDS.addBookmarkRow)?.querySelector("button"));
  });
}

// The link of the added bookmark `index` of `tab`, as the panel shows it now.
function addedBookmarkLink(tab, index) {
  const count = tab.bookmarks?.length ?? 0;
  const container = $(IDS.outlineView);
  const row = count > 0 ? childrenWithClass(container, "treeItem").slice(-count)[index] : null;
  return row ? childLink(row) : null;
}

function controlButton(glyph, label, action) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = glyph;
  button.title = label;
  button.setAttribute("aria-label", label);
  button.addEventListener("click", (event) => {
    event.preventDefault();
    event.stopPropagation();
    action();
  });
  return button;
}

function addControls(row, buttons) {
  row.classList.add("qn-bookmark");
  const holder = document.createElement("span");
  holder.className = "qn-bm-controls";
  holder.append(...buttons);
  row.append(holder);
}

function childrenWithClass(element, className) {
  return [...(element?.children ?? [])].filter((child) => child.classList.contains(className));
}

function childLink(row) {
  return [...row.children].find((child) => child.tagName === "A") ?? null;
}

function rowButton(id, text, title, onClick) {
  const row = document.createElement("div");
  row.id = id;
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  button.title = title;
  button.addEventListener("click", () => onClick(button));
  row.append(button);
  return row;
}

function decorateDocumentRows(tab, records, rows) {
  records.forEach((record, i) => {
    const row = rows[i];
    if (!row) {
      return;
    }
    addControls(row, [
      controlButton("×", "Delete bookmark (removed from the PDF when you save)", () => {
        deleteOutlineItem(tab, record.path);
        updateChrome();
        refocusAfter(renderMergedOutline(), () => null);
      }),
    ]);
    if (record.children.length > 0) {
      const [childList] = childrenWithClass(row, "treeItems");
      decorateDocumentRows(tab, record.children, childrenWithClass(childList, "treeItem"));
    }
  });
}

function decorateRows(tab, records, addedCount) {
  const container = $(IDS.outlineView);
  if (!container) {
    return;
  }
  container.prepend(
    rowButton(
      IDS.addBookmarkRow,
      "+ Add bookmark for this page",
      "Bookmark the page you are viewing (Ctrl+B)",
      () => addBookmark(),
    ),
  );
  if (tab.bookmarksDirty) {
    const bar = rowButton(
      IDS.saveBookmarksRow,
      "Save changes to PDF",
      "Write your bookmark changes into the PDF file",
      (button) => viewerApp()?.eventBus?.dispatch("download", { source: button }),
    );
    const note = document.createElement("span");
    note.className = "qn-sr-only";
    note.textContent = "Unsaved bookmark changes.";
    bar.prepend(note);
    if (saveBarAnnounced !== tab) {
      saveBarAnnounced = tab;
      bar.setAttribute("role", "alert");
    }
    container.prepend(bar);
  } else if (saveBarAnnounced === tab) {
    saveBarAnnounced = null;
  }
  const topRows = childrenWithClass(container, "treeItem");
  decorateDocumentRows(tab, records, topRows.slice(0, records.length));
  const addedRows = addedCount > 0 ? topRows.slice(-addedCount) : [];
  addedRows.forEach((row, i) => {
    const link = childLink(row);
    if (link) {
      link.title = "Bookmark: written into the PDF when you save";
    }
    addControls(row, [
      controlButton("✎", "Rename bookmark", () => beginBookmarkRename(tab, i)),
      controlButton("×", "Delete bookmark", () => {
        removeAddedBookmark(tab, i);
        updateChrome();
        // Focus goes on to the bookmark that took its place, if any.
        refocusAfter(renderMergedOutline(), () =>
          addedBookmarkLink(tab, Math.min(i, tab.bookmarks.length - 1)),
        );
      }),
    ]);
  });
}

export function beginBookmarkRename(tab, index) {
  const container = $(IDS.outlineView);
  const count = tab.bookmarks?.length ?? 0;
  const bookmark = tab.bookmarks?.[index];
  if (!container || !bookmark || count === 0) {
    return;
  }
  const row = childrenWithClass(container, "treeItem").slice(-count)[index];
  const link = row && childLink(row);
  if (!link) {
    return;
  }
  const input = document.createElement("input");
  input.type = "text";
  input.className = "qn-bm-input";
  input.value = bookmark.title;
  row.classList.add("qn-editing");
  link.replaceWith(input);

  let committed = false;
  // Ended from the keyboard, focus goes to the bookmark's row again; ended
  // by a click elsewhere, it stays where the click put it.
  const commit = (keep, fromKeyboard = false) => {
    if (committed) {
      return;
    }
    committed = true;
    if (keep && renameBookmarkEdit(tab, bookmark, input.value)) {
      updateChrome();
    }
    const render = renderMergedOutline();
    if (fromKeyboard) {
      refocusAfter(render, () => addedBookmarkLink(tab, tab.bookmarks.indexOf(bookmark)));
    }
  };
  input.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      event.preventDefault();
      commit(true, true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      commit(false, true);
    }
  });
  input.addEventListener("blur", () => commit(true));
  input.focus();
  input.select();
}

export async function addBookmark() {
  const tab = activeTab();
  const app = viewerApp();
  if (!tab || !app?.pdfDocument) {
    return;
  }
  const location = app.pdfViewer?._location;
  const pageNumber = location?.pageNumber || app.pdfViewer?.currentPageNumber || 1;
  addBookmarkEdit(tab, { pageNumber, left: location?.left, top: location?.top });
  updateChrome();
  app.viewsManager?.switchView(SIDEBAR_VIEW_OUTLINE, true);
  await renderMergedOutline();
  // A render overtaken by another (or a tab switch) leaves no row to rename.
  if (activeTab() === tab && tab.bookmarks.length > 0) {
    beginBookmarkRename(tab, tab.bookmarks.length - 1);
  }
}

function onDocumentLoaded() {
  const tab = activeTab();
  const app = viewerApp();
  const doc = app?.pdfDocument;
  if (!tab || !doc || !viewerShowsTab(app, tab)) {
    return;
  }
  if (noteOutlineLoaded(tab, fingerprintOf(doc))) {
    updateChrome();
    // The panel may already show the merged outline of the new file.
    renderMergedOutline();
  }
  loadedDocument = doc;
}

function onOutlineLoaded() {
  if (suppressOutlineLoaded || !activeTab()) {
    return;
  }
  renderMergedOutline();
}

function onDocumentSaved() {
  const tab = activeTab();
  if (!tab) {
    return;
  }
  // A save over the tab's own file closes the viewer's document before the
  // write and reopens the file afterwards; a save to another file leaves the
  // document in place. The reopened file holds the edit set.
  noteOutlineSaved(tab, { reopened: viewerApp()?.pdfDocument !== loadedDocument });
  updateChrome();
  renderMergedOutline();
}

// pdf.js draws a document's own outline first, which the merged panel then
// replaces. It gets the panel's depth limit too: an outline nested thousands
// of levels deep took the page seconds to lay out.
function limitOutlineDepth(outlineViewer) {
  const render = outlineViewer?.render?.bind(outlineViewer);
  if (!render) {
    return;
  }
  outlineViewer.render = (args) =>
    render(
      !suppressOutlineLoaded && Array.isArray(args?.outline)
        ? { ...args, outline: pruneOutline(args.outline, []).kept }
        : args,
    );
}

export async function subscribeBookmarkEvents() {
  await whenViewerReady();
  const { eventBus } = viewerApp();
  limitOutlineDepth(viewerApp().pdfOutlineViewer);
  eventBus.on("documentloaded", onDocumentLoaded);
  eventBus.on("outlineloaded", onOutlineLoaded);
  eventBus.on("quellindocumentsaved", onDocumentSaved);
}

export function installBookmarkHooks() {
  window.quellinBookmarks = { saveOptions };
}

export function createBookmarkButton() {
  const anchor = $(IDS.editorModeButtons);
  if (!anchor || $(IDS.addBookmark)) {
    return null;
  }
  const button = document.createElement("button");
  button.id = IDS.addBookmark;
  button.className = "toolbarButton";
  button.type = "button";
  button.title = "Bookmarks";
  button.setAttribute("aria-label", "Bookmarks");
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(svgNs, "path");
  path.setAttribute("fill", "currentColor");
  path.setAttribute("d", BOOKMARK_ICON_PATH);
  svg.append(path);
  button.append(svg);
  button.addEventListener("click", () => {
    viewerApp()?.viewsManager?.switchView(SIDEBAR_VIEW_OUTLINE, true);
  });
  anchor.before(button);
  return button;
}

// Test seam: module state between tests.
export function resetBookmarksForTests() {
  saveBarAnnounced = null;
  outlineRenderToken = 0;
  suppressOutlineLoaded = false;
  loadedDocument = null;
}
