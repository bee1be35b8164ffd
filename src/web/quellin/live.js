// Documents that follow their files on disk. The host watches the file of
// every open tab and sends `file-changed` once a change has settled, with the
// state "changed" or "gone"; our own saves never arrive here.
//
// - The active tab without unsaved work reloads in place: same page, zoom,
//   scroll position within the page, rotation and sidebar view, and the old
//   rendering stays on screen until the new visible page is drawn. A file
//   caught half-written is left alone until its next change.
// - A tab with unsaved work is not reloaded: a bar over the viewer offers
//   "Reload" (after the discard question) and "Keep mine".
// - A file that is gone leaves its tab and edits as they are; the tab says so
//   and Save asks for a new place.
// Inactive tabs need nothing: they are read afresh when next shown.

import { noteOpenedFrom, readCounted } from "./file-reads.js";
import { host } from "./host.js";
import { activeTab, normPath, onChrome, queueViewerOp, tabs, updateChrome } from "./tabs.js";
import { openOnSpareWorker } from "./spare-worker.js";
import { clearUnsavedMark, confirmLeavingDocument, unsavedSummary } from "./unsaved.js";
import { viewerApp } from "./viewer.js";

export const FILE_CHANGED_EVENT = "file-changed";
export const BAR_ID = "quellinFileBar";
// Longest wait for the reloaded document's first drawing before the old
// picture is taken away regardless; any input of the user's takes it away
// at once, so it never stands in the way.
const SNAPSHOT_LIMIT_MS = 30000;
const INPUT_EVENTS = ["pointerdown", "wheel", "keydown"];

let lastWatched = null;

// The tab messages, exactly as the user reads them.
export function changedText(tab) {
  return `\u201c${tab.name}\u201d changed on disk.`;
}

export function goneText(tab) {
  return `\u201c${tab.name}\u201d is no longer on disk.`;
}

function tabsFor(path) {
  const key = normPath(String(path ?? ""));
  return tabs.filter((tab) => normPath(tab.path) === key);
}

// Tabs whose document lives only in memory (an opened attachment) have no
// file to follow.
function watchedPaths() {
  return tabs.filter((tab) => !tab.data && tab.path.startsWith("/")).map((tab) => tab.path);
}

// Tells the host the files of the open tabs whenever the list changes.
function syncWatchedFiles() {
  const paths = watchedPaths();
  const key = JSON.stringify(paths);
  // A page that starts without tabs says nothing yet: after the web process
  // ended, the tabs it brings back keep the host's grants of their files.
  if (key === lastWatched || (lastWatched === null && paths.length === 0)) {
    return;
  }
  lastWatched = key;
  Promise.resolve()
    .then(() => host.call("bridge/watch_files", { paths }))
    .catch((err) => console.error("Quellin PDF: failed to follow the open files", err));
}

// ---------------------------------------------------------------------------
// The bar over the viewer.

function barElement() {
  let bar = document.getElementById(BAR_ID);
  if (!bar) {
    bar = document.createElement("div");
    bar.id = BAR_ID;
    bar.setAttribute("role", "alert");
    bar.className = "hidden";
    document.getElementById("mainContainer")?.prepend(bar);
  }
  return bar;
}

function barButton(label, action) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = label;
  button.addEventListener("click", action);
  return button;
}

// Shows what the active tab needs to say about its file, or nothing.
export function renderFileBar() {
  const bar = globalThis.document ? barElement() : null;
  if (!bar) {
    return;
  }
  const tab = activeTab();
  if (tab?.gone) {
    const text = document.createElement("span");
    text.textContent = goneText(tab);
    bar.replaceChildren(text);
    bar.className = "qn-gone";
    return;
  }
  if (tab?.changedOnDisk) {
    const text = document.createElement("span");
    text.textContent = changedText(tab);
    bar.replaceChildren(
      text,
      barButton("Reload", () => reloadAfterAsking(tab)),
      barButton("Keep mine", () => keepMine(tab)),
    );
    bar.className = "qn-changed";
    return;
  }
  bar.replaceChildren();
  bar.className = "hidden";
}

function keepMine(tab) {
  tab.changedOnDisk = false;
  updateChrome();
}

async function reloadAfterAsking(tab) {
  if (activeTab() !== tab) {
    return;
  }
  if (!(await confirmLeavingDocument(tab, tab.id, true))) {
    return;
  }
  tab.changedOnDisk = false;
  updateChrome();
  reloadInPlace(tab, { discard: true });
}

// ---------------------------------------------------------------------------
// Reloading in place.

// Where the reader is in the active document.
export function captureView(app) {
  const viewer = app.pdfViewer;
  const location = viewer._location ?? null;
  return {
    page: viewer.currentPageNumber,
    scale: viewer.currentScaleValue,
    rotation: viewer.pagesRotation,
    scrollMode: viewer.scrollMode,
    spreadMode: viewer.spreadMode,
    sidebarView: app.viewsManager?.visibleView ?? 0,
    left: location?.pageNumber === viewer.currentPageNumber ? location.left : null,
    top: location?.pageNumber === viewer.currentPageNumber ? location.top : null,
  };
}

// Puts the reader back where `view` says, in the document just loaded.
export function restoreView(app, view) {
  const viewer = app.pdfViewer;
  const count = viewer.pagesCount;
  if (!count) {
    return;
  }
  const page = Math.min(Math.max(1, view.page), count);
  if (Number.isInteger(view.scrollMode) && view.scrollMode >= 0) {
    viewer.scrollMode = view.scrollMode;
  }
  if (Number.isInteger(view.spreadMode) && view.spreadMode >= 0) {
    viewer.spreadMode = view.spreadMode;
  }
  if (Number.isInteger(view.rotation) && view.rotation % 90 === 0) {
    viewer.pagesRotation = view.rotation;
  }
  if (view.scale) {
    viewer.currentScaleValue = view.scale;
  }
  const spot =
    page === view.page && view.left !== null && view.top !== null
      ? { destArray: [null, { name: "XYZ" }, view.left, view.top, null], allowNegativeOffset: true }
      : {};
  viewer.scrollPageIntoView({ pageNumber: page, ignoreDestinationZoom: true, ...spot });
  const manager = app.viewsManager;
  if (manager && manager.visibleView !== view.sidebarView) {
    if (view.sidebarView) {
      manager.switchView(view.sidebarView, true);
    } else {
      manager.close?.();
    }
  }
}

// A picture of the viewer as it is now, laid over it until `remove` is called,
// so a reload never shows an empty viewer.
function coverViewer(app) {
  const container = app.appConfig?.mainContainer;
  if (!container?.getBoundingClientRect) {
    return () => {};
  }
  const rect = container.getBoundingClientRect();
  const ratio = globalThis.devicePixelRatio || 1;
  const cover = document.createElement("canvas");
  cover.className = "qn-reload-cover";
  cover.width = Math.max(1, Math.round(rect.width * ratio));
  cover.height = Math.max(1, Math.round(rect.height * ratio));
  Object.assign(cover.style, {
    left: `${rect.left}px`,
    top: `${rect.top}px`,
    width: `${rect.width}px`,
    height: `${rect.height}px`,
  });
  const context = cover.getContext("2d");
  if (context) {
    context.scale(ratio, ratio);
    context.fillStyle = getComputedStyle(container).backgroundColor || "#808080";
    context.fillRect(0, 0, rect.width, rect.height);
    for (const page of container.querySelectorAll(".page")) {
      const box = page.getBoundingClientRect();
      if (box.bottom < rect.top || box.top > rect.bottom) {
        continue;
      }
      context.fillStyle = "#fff";
      context.fillRect(box.left - rect.left, box.top - rect.top, box.width, box.height);
      for (const canvas of page.querySelectorAll("canvas")) {
        const at = canvas.getBoundingClientRect();
        if (at.width > 0 && at.height > 0 && canvas.width > 0) {
          try {
            context.drawImage(canvas, at.left - rect.left, at.top - rect.top, at.width, at.height);
          } catch {
            // A canvas that cannot be read leaves its page white.
          }
        }
      }
    }
  }
  document.body.append(cover);
  let removed = false;
  const remove = () => {
    if (removed) {
      return;
    }
    removed = true;
    cover.remove();
    clearTimeout(timer);
    for (const type of INPUT_EVENTS) {
      window.removeEventListener(type, remove, true);
    }
  };
  const timer = setTimeout(remove, SNAPSHOT_LIMIT_MS);
  for (const type of INPUT_EVENTS) {
    window.addEventListener(type, remove, true);
  }
  return remove;
}

// Whether `bytes` look like a whole PDF file: a header near the start and an
// end-of-file marker near the end. A writer that has not finished (a tool
// caught between two writes) has not written the marker yet. This is far
// cheaper than a second parse of the file, and the engine is more lenient
// than that: it would open the pages written so far without a word.
const ASCII = new TextDecoder("latin1");
const MARK_WINDOW = 1024;

export function looksWhole(bytes) {
  if (!bytes || bytes.length < 16) {
    return false;
  }
  const head = ASCII.decode(bytes.subarray(0, MARK_WINDOW));
  const tail = ASCII.decode(bytes.subarray(Math.max(0, bytes.length - MARK_WINDOW)));
  return head.includes("%PDF-") && tail.includes("%%EOF");
}

// Reloads `tab`, the active one, from disk in place. Without `discard` it
// first makes sure the tab still has nothing unsaved, and asks with the bar
// when it has.
export function reloadInPlace(tab, { discard = false } = {}) {
  return queueViewerOp(async () => {
    const app = viewerApp();
    await app.initializedPromise;
    if (activeTab() !== tab || !app.pdfDocument) {
      return false;
    }
    if (!discard && unsavedSummary(tab, activeTab())) {
      tab.changedOnDisk = true;
      updateChrome();
      return false;
    }
    let bytes;
    let seq;
    try {
      ({ bytes, seq } = await readCounted(tab.path));
    } catch {
      // Gone again or unreadable for a moment: the next change tries again.
      return false;
    }
    if (activeTab() !== tab || !looksWhole(bytes)) {
      return false;
    }
    const view = captureView(app);
    const uncover = coverViewer(app);
    const bus = app.eventBus;
    let restored = false;
    const restore = () => {
      bus.off("documentinit", restore);
      try {
        restoreView(app, view);
      } catch (err) {
        console.error("Quellin PDF: failed to keep the place in the document", err);
      }
      restored = true;
    };
    // The old picture goes once the page the reader is on has been drawn in
    // the new document; pages drawn before the place was restored (the
    // first page, say) do not count.
    const drawn = (event) => {
      if (restored && event?.pageNumber === app.pdfViewer.currentPageNumber) {
        bus.off("pagerendered", drawn);
        uncover();
      }
    };
    bus.on("documentinit", restore);
    bus.on("pagerendered", drawn);
    try {
      app.pdfDocument?.annotationStorage?.resetModified?.();
      clearUnsavedMark();
      await openOnSpareWorker(app, { data: bytes, url: host.fileUrl(tab.path) });
      noteOpenedFrom(app.pdfDocument, tab.path, seq);
      tab.changedOnDisk = false;
      return true;
    } catch (err) {
      bus.off("documentinit", restore);
      bus.off("pagerendered", drawn);
      uncover();
      console.error("Quellin PDF: failed to reload", tab.path, err);
      return false;
    }
  });
}

// ---------------------------------------------------------------------------
// News from the host.

export function onFileChanged(payload) {
  const found = tabsFor(payload?.path);
  if (found.length === 0) {
    return;
  }
  const gone = payload?.state === "gone";
  for (const tab of found) {
    tab.gone = gone;
    if (gone) {
      continue;
    }
    if (tab !== activeTab()) {
      continue;
    }
    if (unsavedSummary(tab, activeTab())) {
      tab.changedOnDisk = true;
    } else {
      reloadInPlace(tab).catch((err) =>
        console.error("Quellin PDF: failed to reload", tab.path, err),
      );
    }
  }
  updateChrome();
}

// A document read from disk for the active tab shows the file as it is now
// (an inactive tab's file is read afresh whenever it is shown).
function onDocumentLoaded() {
  const tab = activeTab();
  if (tab && !tab.data && (tab.gone || tab.changedOnDisk)) {
    tab.gone = false;
    tab.changedOnDisk = false;
    updateChrome();
  }
}

// Where Save writes the active tab: its own file, or nowhere (Save As asks)
// when the file is gone or the document lives only in memory.
export function saveTargetOf(tab) {
  return tab && !tab.gone && !tab.data ? tab.path : null;
}

// Tells the host the open tabs' files, and keeps the bar over the viewer, as
// the tab list changes. From the page's start: a window's launch files get
// their tabs before the viewer has initialised, and the host adds a file to
// the recent list when it learns of its tab.
export function followOpenFiles() {
  onChrome(syncWatchedFiles);
  onChrome(renderFileBar);
}

// Follows the documents' changes on disk once the viewer exists.
export function installLiveFiles(app) {
  app?.eventBus?.on("documentloaded", onDocumentLoaded);
  return Promise.resolve()
    .then(() => host.subscribe(FILE_CHANGED_EVENT, (event) => onFileChanged(event?.payload)))
    .catch((err) => console.error("Quellin PDF: failed to follow changes on disk", err));
}

export function resetLiveFilesForTests() {
  lastWatched = null;
}
