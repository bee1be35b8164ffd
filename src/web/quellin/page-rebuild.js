// Inserting pages from other PDF files into the open document: the Pages
// panel's add-file button, the Pages context menu's "Insert Pages from File…"
// and PDF files dropped onto the Pages panel. The files come as native paths
// and are read through the host like any document. The document is rebuilt
// in memory with the other files' pages (pdf.js's merge: one page rebuild and
// a reload of the result), so the tab shows the combined document as unsaved
// work until it is saved. The tab's pending bookmark edits are written into
// the rebuilt document's outline rather than lost.

import { clearUnsavedMark } from "./unsaved.js";
import { host } from "./host.js";
import { reportError } from "./messages.js";
import { noteInsertion } from "./page-history.js";
import { openOnSpareWorker } from "./spare-worker.js";
import { activeTab, baseName, queueViewerOp, updateChrome } from "./tabs.js";
import { viewerApp } from "./viewer.js";

export const INSERT_DIALOG_OPTIONS = Object.freeze({
  multiple: true,
  directory: false,
  filters: [{ name: "PDF", extensions: ["pdf"] }],
});

const ADD_FILE_BUTTON_ID = "viewsManagerAddFileButton";
const CANCELLED = Symbol("cancelled");

// Where inserted pages go: after the last selected page of the Pages panel,
// or after the last page when none is selected. A 0-based page position.
export function insertionPoint(app = viewerApp()) {
  let last = -1;
  const boxes =
    globalThis.document?.querySelectorAll("#thumbnailsView .thumbnail input[type=checkbox]") ?? [];
  for (const box of boxes) {
    if (box.checked) {
      const number = Number(box.closest(".thumbnail")?.getAttribute("page-number"));
      if (Number.isInteger(number) && number > last) {
        last = number;
      }
    }
  }
  const count = app?.pdfViewer?.pagesCount ?? 0;
  return last > 0 ? last - 1 : count - 1;
}

// The position after which a drop at window point (x, y) inserts: after the
// thumbnail under the point, or before it when the point is in its upper
// half; after the last page when the drop is below every thumbnail. Null
// when the point is not over the Pages panel.
export function dropInsertionPoint(x, y, app = viewerApp()) {
  const view = globalThis.document?.getElementById("thumbnailsView");
  if (!view || view.offsetParent === null) {
    return null;
  }
  const box = view.getBoundingClientRect();
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) {
    return null;
  }
  let after = -1;
  for (const thumb of view.querySelectorAll(".thumbnail[page-number]")) {
    const r = thumb.getBoundingClientRect();
    const number = Number(thumb.getAttribute("page-number"));
    if (!Number.isInteger(number)) {
      continue;
    }
    if (y >= r.top + r.height / 2 || (y >= r.top && x >= r.left + r.width / 2)) {
      after = number - 1;
    }
  }
  const count = app?.pdfViewer?.pagesCount ?? 0;
  return Math.min(after, count - 1);
}

async function readBytes(path) {
  if (host.readsFiles) {
    return new Uint8Array(await host.readFile(path));
  }
  const response = await fetch(host.fileUrl(path));
  if (!response.ok) {
    throw new Error(`${response.status} ${response.statusText}`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

// Opens the bytes as a document of their own to learn whether they can be
// inserted at all, asking for the password of a locked file with the
// viewer's password dialog. Resolves with the password that opened it (null
// when it needed none) or CANCELLED; rejects when the file is no PDF that
// can be read.
async function checkDocument(app, data) {
  const pdfjs = globalThis.pdfjsLib;
  const task = pdfjs.getDocument({ data: data.slice(), isEvalSupported: false });
  let password = null;
  let cancelled = false;
  task.onPassword = (update, reason) => {
    const prompt = app.passwordPrompt;
    if (!prompt) {
      update(new Error("the file is locked with a password"));
      return;
    }
    prompt.setUpdateCallback((answer) => {
      if (answer instanceof Error) {
        cancelled = true;
      } else {
        password = answer;
      }
      update(answer);
    }, reason);
    prompt.open();
  };
  try {
    const doc = await task.promise;
    if (doc.numPages < 1) {
      throw new Error("the file has no pages");
    }
    return password;
  } catch (err) {
    if (cancelled) {
      return CANCELLED;
    }
    throw err;
  } finally {
    task.destroy().catch(() => {});
  }
}

// The tab's pending bookmark edits, for the rebuild to write into the outline.
function pendingOutlineEdits() {
  const bookmarks = window.quellinBookmarks;
  return typeof bookmarks?.saveOptions === "function" ? (bookmarks.saveOptions() ?? null) : null;
}

// Shows `bytes` in the active tab in place of the open document, through the
// viewer queue. `merged`: whether the shown document is unsaved work;
// `edits`: the tab's bookmark edits to hold afterwards (null: cleared, as
// they went into the shown document; undefined: kept).
export async function showDocumentBytes(app, bytes, { merged = true, edits } = {}) {
  const tab = activeTab();
  const doc = app?.pdfDocument;
  if (!tab || !doc) {
    return false;
  }
  return queueViewerOp(async () => {
    if (activeTab() !== tab || app.pdfDocument !== doc) {
      return false;
    }
    if (edits !== undefined) {
      tab.bookmarks = [...(edits?.bookmarks ?? [])];
      tab.deletedOutline = [...(edits?.deletedOutline ?? [])];
      tab.bookmarksDirty = tab.bookmarks.length > 0 || tab.deletedOutline.length > 0;
    }
    // Nothing of the document as it was needs saving any more: the new one
    // holds it all, and pdf.js's close must not start a save.
    doc.annotationStorage?.resetModified();
    clearUnsavedMark();
    if (merged) {
      app._mergedDocumentNeedsSaving = true;
    } else {
      delete app._mergedDocumentNeedsSaving;
    }
    // pdf.js takes the bytes it opens away from the page; the undo history
    // keeps its own.
    await openOnSpareWorker(app, { data: bytes.slice(), url: host.fileUrl(tab.path) });
    updateChrome();
    return true;
  });
}

// The outline edit set of bookmark edits kept on a tab record.
function editSetOf(edits) {
  const added = edits?.bookmarks ?? [];
  const deleted = edits?.deletedOutline ?? [];
  if (added.length === 0 && deleted.length === 0) {
    return null;
  }
  return {
    newOutline:
      added.length > 0
        ? added.map(({ title, pageIndex, left, top }) => ({ title, pageIndex, left, top }))
        : null,
    deleteOutline: deleted.length > 0 ? deleted.map((path) => [...path]) : null,
  };
}

// Rebuilds the open document from `pageInfos` (pdf.js's page entries: the
// open document's pages as edited, and the pages of other files) and shows the
// result in the tab as unsaved work. Bookmark edits (the tab's, or `edits`
// when given) go into the rebuilt outline and so leave the tab's edit set.
// `beforeShow(bytes)` runs, and is awaited, before the result is shown.
// `withEdits` carries the open document's unsaved annotations and form values
// into its pages in the result.
export async function rebuildAndShow(app, pageInfos, { edits, beforeShow, withEdits } = {}) {
  const doc = app?.pdfDocument;
  if (!activeTab() || !doc) {
    return false;
  }
  const { classList } = app.appConfig?.appContainer ?? document.body;
  classList.add("wait");
  try {
    const editSet = edits === undefined ? pendingOutlineEdits() : editSetOf(edits);
    const bytes = await doc.extractPages(
      pageInfos,
      withEdits ? { ...editSet, withEdits: true } : editSet,
    );
    if (!bytes) {
      throw new Error("the pages could not be put together");
    }
    await beforeShow?.(bytes);
    return await showDocumentBytes(app, bytes, { merged: true, edits: editSet ? null : undefined });
  } finally {
    classList.remove("wait");
  }
}

// Inserts the PDF files at `paths` after the page at 0-based position
// `insertAfter`. Every file is read and checked first; a file that cannot be
// opened is reported ("Couldn't open NAME.") and nothing is inserted, and a
// cancelled password question inserts nothing either.
export async function insertFiles(paths, insertAfter = insertionPoint()) {
  const app = viewerApp();
  const tab = activeTab();
  const doc = app?.pdfDocument;
  const wanted = (Array.isArray(paths) ? paths : [paths]).filter((p) => typeof p === "string");
  if (!tab || !doc || wanted.length === 0) {
    return false;
  }
  const entries = [];
  for (const path of wanted) {
    const name = baseName(path);
    let data;
    let password;
    try {
      data = await readBytes(path);
      password = await checkDocument(app, data);
    } catch (err) {
      await reportError(`Couldn't open ${name}.`, err, {
        log: "failed to open a file to insert",
        details: [path],
      });
      return false;
    }
    if (password === CANCELLED) {
      return false;
    }
    const entry = { document: data, insertAfter, outlineTitle: name };
    if (password !== null) {
      entry.password = password;
    }
    entries.push(entry);
  }
  // The user may have switched tabs while the files were read.
  if (activeTab() !== tab || app.pdfDocument !== doc) {
    return false;
  }
  const viewer = app.pdfThumbnailViewer;
  const pageInfos = viewer?.hasStructuralChanges?.()
    ? viewer.getStructuralChanges()
    : [{ document: null }];
  pageInfos.push(...entries);
  try {
    return await rebuildAndShow(app, pageInfos, {
      beforeShow: (bytes) => noteInsertion(app, bytes),
      withEdits: true,
    });
  } catch (err) {
    await reportError("Couldn't insert the pages.", err);
    return false;
  }
}

// Asks for PDF files with the native Open dialog and inserts them after the
// selected page (after the last page without a selection).
export async function pickAndInsert() {
  const app = viewerApp();
  if (!app?.pdfDocument || !activeTab()) {
    return false;
  }
  const insertAfter = insertionPoint(app);
  let chosen;
  try {
    chosen = await host.openFileDialog({
      ...INSERT_DIALOG_OPTIONS,
      filters: [...INSERT_DIALOG_OPTIONS.filters],
    });
  } catch {
    return false;
  }
  if (!chosen || (Array.isArray(chosen) && chosen.length === 0)) {
    return false;
  }
  return insertFiles(Array.isArray(chosen) ? chosen : [chosen], insertAfter);
}

// pdf.js's own merge path, replaced on the viewer application in
// `webviewerloaded` like the save operations, so that a merge pdf.js starts
// by itself also keeps the bookmark edits and goes through the viewer queue.
export function installMergeHook(app) {
  app.onSaveAndLoad = function ({ data } = {}) {
    return rebuildAndShow(this, data, { withEdits: true }).catch((err) =>
      reportError("Couldn't insert the pages.", err),
    );
  };
}

// The Pages panel's add-file button opens the native dialog; pdf.js's own
// handler would click an HTML file input, which yields no path.
export function overrideAddFileButton() {
  const button = document.getElementById(ADD_FILE_BUTTON_ID);
  button?.addEventListener(
    "click",
    (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      pickAndInsert();
    },
    true,
  );
}
