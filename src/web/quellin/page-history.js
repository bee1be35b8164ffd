// Undo of page edits with Ctrl+Z until the document is saved: every page
// deletion, move and insertion. pdf.js keeps page deletions and moves as a
// private mapping over the loaded document and undoes only the last deletion
// from its undo bar; insertions rebuild the document. So each step remembers
// the document it was made on (its bytes) and pdf.js's description of the
// page order before it, and undoing a step shows that order again: the
// document itself when nothing was changed on it, else a rebuild of it.

import { reportError } from "./messages.js";
import { rebuildAndShow, showDocumentBytes } from "./page-rebuild.js";
import { activeTab } from "./tabs.js";
import { viewerApp, whenViewerReady } from "./viewer.js";

// The steps, oldest first: { base, changes, edits }. `base` is the document
// the step was made on ({ bytes, merged } once known); `changes` is pdf.js's
// page order over it before the step, or null for the document as it is;
// `edits` the tab's bookmark edits before an insertion, which the insertion
// wrote into the rebuilt outline.
let steps = [];
// The loaded document and the page order last seen on it.
let current = { doc: null, base: null, changes: null };
// The bytes and state of a document this module is about to show itself.
let expected = null;

export function pageUndoCount() {
  return steps.length;
}

function structuralChanges(app) {
  const viewer = app?.pdfThumbnailViewer;
  return viewer?.hasStructuralChanges?.() ? viewer.getStructuralChanges() : null;
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// A new document in the viewer: one this module or an insertion showed
// continues the history; any other (another tab, a reload, a save) ends it.
function onDocumentLoaded(app) {
  const doc = app.pdfDocument;
  if (expected) {
    current = { doc, base: expected, changes: null };
    expected = null;
    return;
  }
  steps = [];
  current = { doc, base: { bytes: null, merged: false }, changes: null };
}

// A page edit in the Pages panel: the order before it becomes a step. An edit
// that brings back the order of the last step (pdf.js's own undo) takes that
// step away instead.
function onPagesEdited(app) {
  if (app.pdfDocument !== current.doc) {
    return;
  }
  const now = structuralChanges(app);
  if (same(now, current.changes)) {
    return;
  }
  const last = steps.at(-1);
  if (last && last.base === current.base && same(last.changes, now)) {
    steps.pop();
  } else {
    steps.push({ base: current.base, changes: current.changes, edits: null });
  }
  current.changes = now;
}

// Called by an insertion before it shows the rebuilt document `bytes`.
export async function noteInsertion(app, bytes) {
  const tab = activeTab();
  await ensureBaseBytes(app);
  steps.push({
    base: current.base,
    changes: structuralChanges(app),
    edits: tab
      ? { bookmarks: [...(tab.bookmarks ?? [])], deletedOutline: [...(tab.deletedOutline ?? [])] }
      : null,
  });
  expected = { bytes, merged: true };
}

async function ensureBaseBytes(app) {
  if (current.base && !current.base.bytes && app.pdfDocument === current.doc) {
    current.base.bytes = new Uint8Array(await app.pdfDocument.getData());
    current.base.merged = app._mergedDocumentNeedsSaving === true;
  }
}

// Undoes the last page edit. Resolves to whether there was one.
export async function undoPageEdit() {
  const app = viewerApp();
  const step = steps.at(-1);
  if (!app?.pdfDocument || !step || !activeTab()) {
    return false;
  }
  await ensureBaseBytes(app);
  steps.pop();
  const { base, changes, edits } = step;
  try {
    if (!changes) {
      // The document the step was made on, as it was; an insertion's step
      // brings back the bookmark edits the insertion wrote into its outline.
      expected = { bytes: base.bytes, merged: base.merged };
      return await showDocumentBytes(app, base.bytes, {
        merged: base.merged,
        edits: edits ?? undefined,
      });
    }
    const pageInfos = changes.map((entry) =>
      entry?.document === null ? { ...entry, document: base.bytes.slice() } : entry,
    );
    // The tab's bookmark edits belong to the shown document; they go into the
    // rebuild only when that is the document the step was made on.
    const sameBase = current.base?.bytes === base.bytes;
    return await rebuildAndShow(app, pageInfos, {
      edits: edits ?? (sameBase ? undefined : null),
      beforeShow: (bytes) => {
        expected = { bytes, merged: true };
      },
    });
  } catch (err) {
    expected = null;
    await reportError("Couldn't undo the page change.", err);
    return false;
  }
}

function isTyping(target) {
  const tag = target?.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || Boolean(target?.isContentEditable);
}

// Ctrl+Z (Cmd+Z on macOS) undoes a page edit while one is left and no
// annotation tool is on (the tools undo their own edits) or the Pages panel
// has the focus.
export function onUndoKey(event) {
  if (
    event.key?.toLowerCase() !== "z" ||
    !(event.ctrlKey || event.metaKey) ||
    event.shiftKey ||
    event.altKey ||
    steps.length === 0 ||
    isTyping(event.target)
  ) {
    return false;
  }
  const app = viewerApp();
  const inPages = Boolean(event.target?.closest?.("#thumbnailsView, #viewsManager"));
  if (!inPages && (app?.pdfViewer?.annotationEditorMode ?? 0) > 0) {
    return false;
  }
  event.preventDefault();
  event.stopPropagation();
  undoPageEdit();
  return true;
}

export function installPageHistory() {
  window.addEventListener("keydown", onUndoKey, true);
  return whenViewerReady()
    .then((app) => {
      app.eventBus.on("documentloaded", () => onDocumentLoaded(app));
      app.eventBus.on("pagesedited", () => onPagesEdited(app));
    })
    .catch((err) => console.error("Quellin PDF: failed to install page undo", err));
}

// For unit tests only.
export function resetPageHistoryForTests() {
  steps = [];
  current = { doc: null, base: null, changes: null };
  expected = null;
}
