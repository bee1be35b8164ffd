// Guards for unsaved work. Document edits (annotations, signatures, form
// values, page deletions and moves) live in the one viewer and exist only for
// the active tab; bookmark edits live on each tab's record. Before an action
// drops either kind, the user is asked.

import { storageDiffersFromFile } from "./form-baseline.js";
import { host } from "./host.js";
import { APP_TITLE } from "./messages.js";
import { activeTab, tabs } from "./tabs.js";
import { viewerApp } from "./viewer.js";

// Set when a save of a document with annotation edits wrote nothing (the Save
// dialog was cancelled or the write failed): pdf.js has cleared its own mark
// by then, yet the edits are still only in memory. Cleared by a save that
// wrote them and whenever the document is closed or reloaded.
let editsUnsaved = false;

export function markEditsUnsaved() {
  editsUnsaved = true;
}

export function clearUnsavedMark() {
  editsUnsaved = false;
}

// The text box of an annotation editor that is being typed into. pdf.js
// stores a free-text annotation only when its box is committed (it loses the
// focus); until then the typed text is in the page alone.
function editorBoxInProgress() {
  const box = globalThis.document?.querySelector?.(
    '.annotationEditorLayer [contenteditable="true"]',
  );
  return box && box.textContent.trim() !== "" ? box : null;
}

// Commits what is being typed into an annotation editor or a form field, as
// moving the focus away does, so a save that starts now carries it.
export function commitEditorInProgress() {
  const focused = globalThis.document?.activeElement;
  if (focused?.closest?.(".annotationEditorLayer, .annotationLayer")) {
    focused.blur();
  }
}

// Whether the viewer's document has edits not yet written to a file.
// pdf.js's `_hasChanges()` is not the test: the annotation storage stays
// non-empty after a save, which would warn about work already on disk.
export function hasDocumentEdits() {
  const app = viewerApp();
  if (!app?.pdfDocument) {
    return false;
  }
  if (editsUnsaved || editorBoxInProgress()) {
    return true;
  }
  // pdf.js marks its storage modified for values it merely normalises while
  // showing a form; only a value that differs from the file counts.
  if (app._annotationStorageModified && storageDiffersFromFile(app.pdfDocument)) {
    return true;
  }
  try {
    return Boolean(app.pdfThumbnailViewer?.hasStructuralChanges?.());
  } catch {
    return false;
  }
}

// What the tab holds unsaved, in words, or null when nothing.
export function unsavedSummary(tab) {
  const parts = [];
  if (tab === activeTab() && tab && hasDocumentEdits()) {
    parts.push("edits");
  }
  if (tab?.bookmarksDirty) {
    parts.push("bookmark changes");
  }
  return parts.length > 0 ? parts.join(" and ") : null;
}

// Asks before dropping unsaved work. A dialog that cannot be shown counts as
// Discard, so that a broken dialog never traps the user.
export async function confirmDiscard(message) {
  try {
    const answer = await host.confirmDialog(message, {
      title: APP_TITLE,
      kind: "warning",
      okLabel: "Discard",
      cancelLabel: "Cancel",
    });
    return answer === true;
  } catch {
    return true;
  }
}

// The leave check before activating tab `id` (or reloading it): asks when the
// active document has edits that the switch or reload would drop. Bookmark
// edits stay on their tab and take no part.
export async function confirmLeavingDocument(id, reload) {
  const current = activeTab();
  if (!current || !hasDocumentEdits()) {
    return true;
  }
  const leaving = id !== current.id;
  if (!leaving && !reload) {
    return true;
  }
  const action = leaving ? "switch to another tab" : "reload it";
  return confirmDiscard(
    `"${current.name}" has edits that were not saved into the PDF, and they are lost when you ${action}. Continue?`,
  );
}

// The question asked before the window closes, or null when nothing is
// unsaved.
export function closeWindowQuestion() {
  const dirty = tabs.map((tab) => [tab, unsavedSummary(tab)]).filter(([, summary]) => summary);
  if (dirty.length === 0) {
    return null;
  }
  if (dirty.length === 1) {
    return `"${dirty[0][0].name}" has ${dirty[0][1]} that were not saved into the PDF. Close anyway?`;
  }
  return `${dirty.length} open PDFs have changes that were not saved. Close anyway?`;
}

// The window's close request: with unsaved work the close is cancelled at
// once (before any wait, so the host never closes under an open question)
// and the window is destroyed only when the user agrees.
export async function onCloseRequested(event) {
  const question = closeWindowQuestion();
  if (!question) {
    return;
  }
  event.preventDefault();
  if (await confirmDiscard(question)) {
    try {
      await host.destroyWindow();
    } catch (err) {
      console.error("Quellin PDF: failed to close the window", err);
    }
  }
}

export function installCloseGuard() {
  return Promise.resolve()
    .then(() => host.onCloseRequested(onCloseRequested))
    .catch((err) => console.error("Quellin PDF: failed to install the close guard", err));
}
