// The tab manager: every open PDF file is a tab over the one pdf.js viewer.
// Switching tabs closes the viewer's document and opens the other tab's file
// from disk; pdf.js's view history brings each document back to its page,
// zoom and sidebar view, so no view state is kept here. Only the active tab
// has a document in memory.

import { $, IDS } from "./dom.js";
import { noteOpenedFrom, readCounted } from "./file-reads.js";
import { host } from "./host.js";
import { APP_TITLE } from "./messages.js";
import { reportOpenFailure } from "./open-errors.js";
import {
  clearUnsavedMark,
  confirmDiscard,
  confirmLeavingDocument,
  unsavedSummary,
} from "./unsaved.js";
import { openOnSpareWorker } from "./spare-worker.js";
import { mark } from "./timing.js";
import { viewerApp } from "./viewer.js";

// The open tabs in strip order; new tabs are appended and never reordered.
const tabList = [];
// Exported as a live binding: importers always read the current value.
export let activeTabId = null;
let tabSeq = 0;
// The tail of the viewer-operation queue.
let viewerOp = Promise.resolve();
let lastTitle = null;
const chromeListeners = [];

export const tabs = tabList;

export function getActiveTabId() {
  return activeTabId;
}

export function findTab(id) {
  return tabList.find((tab) => tab.id === id) ?? null;
}

// The active tab, or null. Null also during the hand-over in `closeTab`,
// after the active tab is removed and before its successor is activated.
export function activeTab() {
  return activeTabId === null ? null : findTab(activeTabId);
}

// The form under which two paths name the same tab. Windows paths (a drive
// letter with a colon and a separator, or a UNC path) compare without regard
// to case or separator; every other path compares exactly, as POSIX paths on
// case-sensitive volumes must. Nothing else is normalised.
export function normPath(p) {
  if (/^[A-Za-z]:[\\/]/.test(p) || p.startsWith("\\\\")) {
    return p.replaceAll("/", "\\").toLowerCase();
  }
  return p;
}

export function baseName(p) {
  const cut = Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\"));
  return p.slice(cut + 1);
}

// Runs `task` after every viewer operation queued before it, whether those
// succeeded or failed, and resolves or rejects with the task's own outcome.
// pdf.js's single-document viewer does not guard against a load going stale,
// so every open and close of its document goes through here, one at a time.
// Tasks are never removed: each checks on entry whether it is still wanted.
// A task must never wait for another queued task (it would wait for itself).
export function queueViewerOp(task) {
  const run = viewerOp.then(() => task());
  viewerOp = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

// Leaving a document here never saves it: the user agreed to drop its edits,
// there were none, or they have just been written. pdf.js's close (which its
// open runs first) would start a save of its own while the document is marked
// modified, so the mark is cleared first; the page's own mark goes with it.
function leaveWithoutSaving(app) {
  try {
    app.pdfDocument?.annotationStorage?.resetModified();
    delete app._mergedDocumentNeedsSaving;
  } catch {
    // A document half torn down has nothing left to save.
  }
  clearUnsavedMark();
}

// The open in progress: the tab it is for, while pdf.js loads its document.
let opening = null;

async function openTabDocument(id) {
  if (activeTabId !== id) {
    return;
  }
  const app = viewerApp();
  const tab = findTab(id);
  if (!tab) {
    return;
  }
  setBusy(tab, true);
  try {
    // The bridge hands over the whole file at disk speed, read while the
    // viewer may still be initialising (a launch file); pdf.js still gets
    // the file's URL, from which it takes the title and the download name.
    // A document that lives only in memory (an opened attachment) is handed
    // over afresh each time: the engine takes the bytes it is given.
    const url = tab.data ? undefined : host.fileUrl(tab.path);
    mark("read-start");
    let readSeq = null;
    const reading =
      !tab.data && host.readsFiles
        ? readCounted(tab.path).then(({ bytes, seq }) => {
            mark("read-end");
            readSeq = seq;
            return bytes;
          })
        : null;
    // Settled here too, so that a read whose tab is left meanwhile never
    // counts as an unhandled failure.
    reading?.catch(() => {});
    await app.initializedPromise;
    const source = tab.data
      ? { data: tab.data.slice() }
      : reading
        ? { data: await reading, url }
        : { url };
    // Another tab may have become active while the bytes were read.
    if (activeTabId !== id) {
      setBusy(tab, false);
      return;
    }
    leaveWithoutSaving(app);
    const current = { id, app };
    opening = current;
    try {
      await openOnSpareWorker(app, source);
    } finally {
      if (opening === current) {
        opening = null;
      }
    }
    if (activeTabId !== id || app.pdfDocument === null) {
      // Left while loading: the switch closed the document already.
      setBusy(tab, false);
      return;
    }
    noteOpenedFrom(app.pdfDocument, tab.path, readSeq);
    mark("document-parsed");
    whenFirstPageDrawn(app, tab);
  } catch (err) {
    setBusy(tab, false);
    // The tab stays, active over an empty viewer, so the user can close it
    // or open the file again once it is mended.
    await reportOpenFailure(tab, err);
  }
}

// A document being loaded for a tab that is no longer active is closed at
// once, so that the open queued behind it does not wait for a load nobody
// wants any more. Closing while pdf.js loads makes its open settle quietly.
function dropStaleOpen() {
  const current = opening;
  // A load waiting on its password prompt is not dropped: the prompt holds
  // the queue, and the switch opens its document once it is answered.
  const overlay = current?.app.overlayManager?.active;
  const prompting = Boolean(overlay) && overlay === current.app.passwordPrompt?.dialog;
  if (current && current.id !== activeTabId && !prompting) {
    opening = null;
    current.app.close().catch(() => {});
  }
}

// Keeps the tab marked busy until page 1 of the document now shown is drawn,
// the document goes away, or the tab stops being the active one.
function whenFirstPageDrawn(app, tab) {
  const bus = app.eventBus;
  const shown = app.pdfDocument;
  if (!bus || !shown) {
    setBusy(tab, false);
    return;
  }
  const done = () => {
    bus.off("pagerendered", onRendered);
    bus.off("pagerender", onRender);
    setBusy(tab, false);
  };
  const onRender = (event) => {
    if (event.pageNumber === 1 && app.pdfDocument === shown) {
      mark("page-1-render-start");
    }
  };
  const onRendered = (event) => {
    if (app.pdfDocument !== shown || activeTabId !== tab.id) {
      done();
    } else if (event.pageNumber === 1) {
      mark("page-1-rendered");
      globalThis.requestAnimationFrame?.(() => mark("page-1-frame"));
      done();
    }
  };
  bus.on("pagerender", onRender);
  bus.on("pagerendered", onRendered);
  tab.settle = done;
}

// A tab is busy while its document opens and its first page is drawn. Only
// the tab's own element in the strip changes (the strip draws the state
// when it is rebuilt, too).
function setBusy(tab, busy) {
  if (!busy) {
    tab.settle = null;
  }
  if (tab.busy === busy) {
    return;
  }
  tab.busy = busy;
  const element = globalThis.document?.querySelector(`[data-tab-id="${tab.id}"]`);
  element?.classList.toggle("qn-busy", busy);
  if (busy) {
    element?.setAttribute("aria-busy", "true");
  } else {
    element?.removeAttribute("aria-busy");
  }
}

// Makes the tab `id` the active one and queues the open of its file. With
// `reload`, the active tab is opened again from disk. `internal` skips the
// leave check; only the save flow's own reloads pass it. Settles once the
// switch is decided and the open is queued, not when the document has loaded.
export async function activateTab(id, { reload = false, internal = false } = {}) {
  const tab = findTab(id);
  if (!tab || (id === activeTabId && !reload)) {
    return;
  }
  if (!internal && !(await confirmLeavingDocument(activeTab(), id, reload))) {
    return;
  }
  // The list may have changed while the question was open.
  if (!findTab(id)) {
    return;
  }
  if (activeTabId !== id) {
    const left = activeTab();
    activeTabId = id;
    left?.settle?.();
    dropStaleOpen();
    updateChrome();
  }
  queueViewerOp(() => openTabDocument(id)).catch((err) => {
    console.error("Quellin PDF: failed to open", tab.path, err);
  });
}

// Closes the tab `id`, asking first when it holds unsaved work.
export async function closeTab(id) {
  const tab = findTab(id);
  if (!tab) {
    return;
  }
  const outstanding = unsavedSummary(tab, activeTab());
  if (outstanding) {
    const question = `"${tab.name}" has ${outstanding} that were not saved into the PDF. Close it anyway?`;
    if (!(await confirmDiscard(question))) {
      return;
    }
  }
  const index = tabList.findIndex((t) => t.id === id);
  if (index < 0) {
    return;
  }
  tabList.splice(index, 1);
  tab.settle?.();
  if (activeTabId !== id) {
    updateChrome();
    return;
  }
  if (tabList.length > 0) {
    // `activeTab()` is null now, so the successor's leave check asks
    // nothing: the user has answered for this tab already.
    await activateTab(tabList[Math.min(index, tabList.length - 1)].id);
    return;
  }
  activeTabId = null;
  dropStaleOpen();
  updateChrome();
  queueViewerOp(async () => {
    if (activeTabId !== null) {
      return;
    }
    const app = viewerApp();
    await app.initializedPromise;
    if (activeTabId !== null) {
      return;
    }
    leaveWithoutSaving(app);
    await app.close();
  }).catch(() => {
    // Nothing is shown any more either way.
  });
}

function newTab(path) {
  tabSeq += 1;
  return {
    id: tabSeq,
    path,
    name: baseName(path),
    bookmarks: [],
    deletedOutline: [],
    bookmarksDirty: false,
    lastFingerprint: null,
    busy: false,
    settle: null,
  };
}

// Opens a batch of native paths: new files get a tab at the end of the strip,
// files already open keep theirs, and the last one is activated, or reloaded
// from disk when it is the active tab already. Paths that are not PDF files
// are dropped without a word. Returns the activation's promise.
export function openPaths(paths) {
  const wanted = (Array.isArray(paths) ? paths : []).filter(
    (p) => typeof p === "string" && p.toLowerCase().endsWith(".pdf"),
  );
  if (wanted.length === 0) {
    return Promise.resolve();
  }
  let last = null;
  for (const path of wanted) {
    const key = normPath(path);
    last = tabList.find((tab) => normPath(tab.path) === key) ?? null;
    if (!last) {
      last = newTab(path);
      tabList.push(last);
    }
  }
  return activateTab(last.id, { reload: true });
}

// Opens a document that lives only in memory, such as a PDF attachment, in a
// tab of its own: `name` is its file name, and Save asks where to write it.
export function openDataTab(name, data) {
  const tab = newTab(name);
  tab.data = data;
  tabList.push(tab);
  return activateTab(tab.id, { reload: true });
}

// Activates the next (+1) or previous (-1) tab, wrapping at both ends.
export function cycleTab(dir) {
  const count = tabList.length;
  const index = tabList.findIndex((tab) => tab.id === activeTabId);
  if (count < 2 || index < 0) {
    return Promise.resolve();
  }
  return activateTab(tabList[(index + dir + count) % count].id);
}

// Registers a function called on every chrome update (the tab strip, the
// bookmark controls and the menus redraw themselves there).
export function onChrome(listener) {
  chromeListeners.push(listener);
  return () => {
    const i = chromeListeners.indexOf(listener);
    if (i >= 0) {
      chromeListeners.splice(i, 1);
    }
  };
}

export function windowTitleFor(tab) {
  return tab ? `${tab.bookmarksDirty ? "* " : ""}${tab.name} \u2014 ${APP_TITLE}` : APP_TITLE;
}

// Brings the strip, the window title and the empty state in line with the
// tab list.
export function updateChrome() {
  for (const listener of [...chromeListeners]) {
    try {
      listener();
    } catch (err) {
      console.error("Quellin PDF: chrome update failed", err);
    }
  }
  setWindowTitle(windowTitleFor(activeTab()));
  // The empty state counts tabs, not loaded documents.
  $(IDS.emptyState)?.classList.toggle("hidden", tabList.length > 0);
}

// Sends the native window title, once per change. The page's document title
// belongs to pdf.js, which rewrites it on every open.
export function setWindowTitle(text) {
  if (text === lastTitle) {
    return;
  }
  lastTitle = text;
  try {
    Promise.resolve(host.setTitle(text)).catch(() => {});
  } catch {
    // A title that cannot be set is not worth a message.
  }
}

// Forgets every tab and the queue; for unit tests only.
export function resetTabsForTests() {
  tabList.length = 0;
  activeTabId = null;
  tabSeq = 0;
  viewerOp = Promise.resolve();
  opening = null;
  lastTitle = null;
  chromeListeners.length = 0;
}
