// Unsaved work and the questions asked before it is dropped. Document edits
// (annotations, signatures, form values, page deletions and moves) live in the
// one viewer and exist only for the active tab; bookmark edits live on each
// tab's record. This module sits below the tab manager: it knows the viewer
// and the host, and is told which tab is active.

import { storageDiffersFromFile } from "./form-baseline.js";
import { host } from "./host.js";
import { APP_TITLE } from "./messages.js";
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
const OPEN_BOX = '.annotationEditorLayer [contenteditable="true"]';

function editorBoxInProgress() {
  const box = globalThis.document?.querySelector?.(OPEN_BOX);
  return box && box.textContent.trim() !== "" ? box : null;
}

// Commits what is being typed into an annotation editor or a form field, as
// moving the focus away does, so a save that starts now carries it.
export function commitEditorInProgress() {
  const document = globalThis.document;
  const focused = document?.activeElement;
  if (focused?.closest?.(".annotationEditorLayer, .annotationLayer")) {
    focused.blur();
  }
  // pdf.js ignores a box's focus changes from the moment the window loses
  // the focus until the box has it again; a click elsewhere on the page just
  // as the window gets the focus back can leave a box open without the focus,
  // and moving the focus does not commit it then. So every box still open is
  // committed through its editor.
  const editors = viewerApp()?.pdfViewer?._layerProperties?.annotationEditorUIManager;
  for (const box of document?.querySelectorAll?.(OPEN_BOX) ?? []) {
    const editor = editors?.getEditor?.(box.closest(".annotationEditorLayer > [id]")?.id);
    if (editor?.isInEditMode?.()) {
      editor.commitOrRemove();
    }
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
  // A document rebuilt with pages of other files lives only in memory.
  if (editsUnsaved || editorBoxInProgress() || app._mergedDocumentNeedsSaving === true) {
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

// What `tab` holds unsaved, in words, or null when nothing. Document edits
// count only when `tab` is `activeTab`, the tab whose document the viewer holds.
export function unsavedSummary(tab, activeTab) {
  const parts = [];
  if (tab && tab === activeTab && hasDocumentEdits()) {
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

// The leave check before the active tab `current` hands over to tab `id` (or
// is reloaded): asks when its document has edits that the switch or reload
// would drop. Bookmark edits stay on their tab and take no part.
export async function confirmLeavingDocument(current, id, reload) {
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
