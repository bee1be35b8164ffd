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
// A save without a request (the bookmark panel's save button, the viewer's
// own download) asks with the Save dialog, proposing the tab's file.
import { $, IDS } from "./dom.js";
import { host } from "./host.js";
import { reportError } from "./messages.js";
import { saveRunFor } from "./save-hooks.js";
import { activateTab, activeTab, baseName, normPath, queueViewerOp } from "./tabs.js";
import { clearUnsavedMark, markEditsUnsaved } from "./unsaved.js";
import { viewerApp } from "./viewer.js";

const TOAST_MS = 3000;
const PDF_FILTERS = [{ name: "PDF", extensions: ["pdf"] }];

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

async function writeFile(target, data, sameFile) {
  if (sameFile) {
    await closeViewerDocument();
  }
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  await host.call("save_pdf", bytes, {
    headers: { "x-save-path": encodeURIComponent(target) },
  });
}

// Edits in bytes that were not written stay counted as unsaved, although
// pdf.js cleared its own mark when it made the bytes.
function noteUnwrittenEdits(request) {
  if (request.unsavedEdits) {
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
  const target = await targetOf(request, tab, suggestedName);
  if (!target) {
    noteUnwrittenEdits(request);
    return false;
  }

  const sameFile = Boolean(tab) && normPath(target) === normPath(tab.path);
  try {
    await writeFile(target, data, sameFile);
  } catch (err) {
    await reportError("Couldn't save the PDF.", err, { log: "save failed" });
    if (sameFile) {
      // The document was closed for the write; read it back from disk.
      activateTab(tab.id, { reload: true, internal: true });
    } else {
      noteUnwrittenEdits(request);
    }
    return false;
  }

  clearUnsavedMark();
  showToast(`Saved ${baseName(target)}`);
  if (sameFile) {
    activateTab(tab.id, { reload: true, internal: true });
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

export function saveActiveTab() {
  startCommandSave({ kind: "save", target: activeTab()?.path ?? null });
}

export function saveActiveTabAs() {
  startCommandSave({ kind: "saveAs" });
}
