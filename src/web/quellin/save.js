// The save flow. Every file the application writes passes through the save
// hook `quellinSaveFile` (published as `window.quellinSaveFile` for the
// viewer's save operations in save-hooks.js): it is handed the bytes and the
// save request they belong to, picks the target (the request's own for Save,
// the native Save dialog otherwise), has the host write the bytes, and reloads
// the tab when its own file was overwritten so the viewer shows exactly what
// is on disk.
//
// A save request is a small record that travels with the save from the
// command that started it to the hook:
//   kind           "save" (the tab's own file), "saveAs" (the Save dialog,
//                  proposing the tab's file) or "copy" (the Save dialog,
//                  proposing a new file: exported pages, a sanitized copy)
//   target         for "save": the path written without asking
//   dialogDefault  for "copy": the path the Save dialog proposes
//   unsavedEdits   set by the viewer's save operations: the bytes carry edits
//                  not yet written anywhere
//   asLoaded       set by the viewer's save without edits: the bytes are the
//                  document as it was loaded
//   fromDocument   the viewer's document the bytes were made from
// A save without a request (the bookmark panel's save button, the viewer's
// own download) asks with the Save dialog, proposing the tab's file.
import { $, IDS } from "./dom.js";
import { adoptSavedFile } from "./attachments.js";
import { readSince } from "./file-reads.js";
import { host } from "./host.js";
import { saveTargetOf } from "./live.js";
import { APP_TITLE, reportError } from "./messages.js";
import { noteOutlineSaved } from "./outline-edits.js";
import { saveRunFor } from "./save-hooks.js";
import { activateTab, activeTab, baseName, normPath, queueViewerOp } from "./tabs.js";
import { clearUnsavedMark, markEditsUnsaved } from "./unsaved.js";
import { viewerApp } from "./viewer.js";

const TOAST_MS = 3000;
const PDF_FILTERS = [{ name: "PDF", extensions: ["pdf"] }];
// The host's answer to a save over the tab's own file (sent with the header
// x-save-same-file) when another program changed the file since the tab
// read it; nothing has been written.
export const CHANGED_ON_DISK = "the file was changed on disk since it was read";

let toastTimer = null;
// The viewer's handling of the last save started by Save or Save As, while it
// runs. A second command meanwhile does nothing.
let commandRun = null;

// The tab's path with a final ".pdf" (any case) replaced by "-<suffix>.pdf",
// or "<suffix>.pdf" without a tab: the name proposed for files derived from
// the open one (exported pages, a sanitized copy).
export function derivedSavePath(suffix) {
  const tab = activeTab();
  if (!tab) {
    return `${suffix}.pdf`;
  }
  return `${tab.path.replace(/\.pdf$/i, "")}-${suffix}.pdf`;
}

// The request of a save that makes a new file: it asks with the Save dialog,
// proposing `defaultPath`.
export function presetSaveDialog(defaultPath) {
  return { kind: "copy", dialogDefault: defaultPath };
}

// The save confirmation, a polite live region for screen readers. Start-up
// creates it, so that the first message is announced too: a region added
// together with its text is not.
export function toastElement() {
  let toast = $(IDS.toast);
  if (!toast) {
    toast = document.createElement("div");
    toast.id = IDS.toast;
    toast.setAttribute("role", "status");
    toast.setAttribute("aria-live", "polite");
    toast.setAttribute("aria-atomic", "true");
    document.body.append(toast);
  }
  return toast;
}

export function showToast(text) {
  const toast = toastElement();
  // File names are text, never markup.
  toast.textContent = text;
  toast.classList.add("qn-show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    toast.classList.remove("qn-show");
  }, TOAST_MS);
}

function closeViewerDocument() {
  return queueViewerOp(async () => {
    const app = viewerApp();
    await app.initializedPromise;
    // The bytes are already made; clearing the modified mark keeps the
    // viewer's close from starting a save of its own.
    app.pdfDocument?.annotationStorage?.resetModified?.();
    try {
      await app.close();
    } catch {
      // Nothing is lost: the file is reopened after the write.
    }
  });
}

// Writes the bytes. A save over the tab's own file asks the host to refuse
// when another program changed the file since the tab read it, unless the
// user chose to replace that version (`replace`). A document the viewer reads
// from its URL is closed before its file is replaced; one read whole into
// memory stays open, so a write that fails or is declined loses nothing.
async function writeFile(target, data, { sameFile, closeFirst, replace }) {
  if (closeFirst) {
    await closeViewerDocument();
  }
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const headers = { "x-save-path": encodeURIComponent(target) };
  if (sameFile && !replace) {
    headers["x-save-same-file"] = "1";
  }
  await host.call("save_pdf", bytes, { headers });
}

// Asks before a save replaces a version of the file that another program
// wrote. A question that cannot be shown keeps the other version: the edits
// are still in the open document.
async function confirmReplaceChanged(tab) {
  try {
    const answer = await host.confirmDialog(
      `“${tab.name}” was changed by another program since it was opened. Replace it with your version?`,
      { title: APP_TITLE, kind: "warning", okLabel: "Replace", cancelLabel: "Cancel" },
    );
    return answer === true;
  } catch {
    return false;
  }
}

// A copy (exported pages, a sanitized document) is a new file made from the
// document: writing it or failing to neither ends nor starts the count of the
// tab's unsaved edits.
const isCopy = (request) => request.kind === "copy";

// Edits in bytes not yet written stay counted as unsaved, although pdf.js
// cleared its own mark when it made the bytes: from the start of the save
// until a write ends the count. While the Save dialog or a question is open,
// or the host writes, a change of the file on disk then finds unsaved work
// and offers the bar instead of reloading the edits away; a save that writes
// nothing leaves them counted.
function holdUnwrittenEdits(request) {
  if (request.unsavedEdits && !isCopy(request)) {
    markEditsUnsaved();
  }
}

function targetOf(request, tab, suggestedName) {
  if (request.kind === "save" && request.target) {
    return request.target;
  }
  return host.saveFileDialog({
    defaultPath: request.dialogDefault ?? tab?.path ?? suggestedName ?? "document.pdf",
    filters: PDF_FILTERS,
  });
}

export async function quellinSaveFile(data, suggestedName, request = {}) {
  const tab = activeTab();
  holdUnwrittenEdits(request);
  const target = await targetOf(request, tab, suggestedName);
  if (!target) {
    return false;
  }

  const sameFile = Boolean(tab) && normPath(target) === normPath(tab.path);
  const closeFirst = sameFile && !host.readsFiles;
  // The file was read again since the document these bytes come from (a
  // reload under way): the host's check would compare with that newer read,
  // so the file counts as changed without asking the host.
  const readAgain = sameFile && !closeFirst && readSince(request.fromDocument, tab.path);
  let replace = false;
  for (;;) {
    try {
      if (readAgain && !replace) {
        throw CHANGED_ON_DISK;
      }
      await writeFile(target, data, { sameFile, closeFirst, replace });
      break;
    } catch (err) {
      if (sameFile && !replace && err === CHANGED_ON_DISK) {
        // A save without edits has nothing to put in place of the other
        // program's version: the tab shows that version instead.
        if (request.asLoaded) {
          activateTab(tab.id, { reload: true, internal: true });
          return false;
        }
        if (await confirmReplaceChanged(tab)) {
          replace = true;
          continue;
        }
      } else {
        await reportError("Couldn't save the PDF.", err, { log: "save failed" });
      }
      if (closeFirst) {
        // The document was closed for the write; read it back from disk.
        activateTab(tab.id, { reload: true, internal: true });
      }
      return false;
    }
  }

  if (!isCopy(request)) {
    clearUnsavedMark();
  }
  showToast(`Saved ${baseName(target)}`);
  if (tab?.data && request.kind !== "copy") {
    // A document that lived only in memory is now this file; a derived copy
    // (exported pages, a sanitized copy) is not that document.
    adoptSavedFile(tab, target);
  }
  if (sameFile) {
    if (!isCopy(request)) {
      // The file now holds the tab's bookmark edits: the reload below shows
      // them as the document's own, so the edit set goes when it loads.
      noteOutlineSaved(tab, { reopened: true });
    }
    // The viewer now shows exactly what is on disk. A copy written over the
    // open file did not carry the tab's edits, so that reload asks first
    // when there are any (and the document is still open).
    activateTab(tab.id, { reload: true, internal: closeFirst || !isCopy(request) });
  }
  return true;
}

export function installSaveHook() {
  window.quellinSaveFile = quellinSaveFile;
}

// Asks the viewer to save, as its own download button does, with the save
// request `request` in the event's payload. Returns the viewer's handling of
// the request, or null when nothing took it (the viewer or its event bus does
// not exist yet).
export function dispatchDownload(request = null) {
  const eventBus = viewerApp()?.eventBus;
  if (!eventBus) {
    return null;
  }
  const payload = { source: "quellinMenu", saveRequest: request };
  eventBus.dispatch("download", payload);
  return saveRunFor(payload) ?? null;
}

function startCommandSave(request) {
  if (!activeTab() || commandRun) {
    return;
  }
  const run = dispatchDownload(request);
  if (!run) {
    return;
  }
  commandRun = run;
  const settle = () => {
    commandRun = null;
  };
  run.then(settle, settle);
}

// Save writes the tab's own file; a tab whose file is gone, or whose document
// lives only in memory, asks where instead.
export function saveActiveTab() {
  const target = saveTargetOf(activeTab());
  startCommandSave(target ? { kind: "save", target } : { kind: "saveAs" });
}

export function saveActiveTabAs() {
  startCommandSave({ kind: "saveAs" });
}
