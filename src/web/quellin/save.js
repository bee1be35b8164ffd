// The save flow. Every file the application writes passes through the save
// hook `window.quellinSaveFile`: the viewer hands it the bytes it produced,
// the hook picks the target (the tab's own file for Save, the native Save
// dialog otherwise), has the host write the bytes, and reloads the tab when
// its own file was overwritten so the viewer shows exactly what is on disk.
import { $, IDS } from "./dom.js";
import { clearUnsavedMark, markEditsUnsaved } from "./guards.js";
import { host } from "./host.js";
import { reportError } from "./messages.js";
import { lastSaveCarriedUnsavedEdits, saveRunFor } from "./save-hooks.js";
import { activateTab, activeTab, baseName, normPath, queueViewerOp } from "./tabs.js";
import { viewerApp } from "./viewer.js";

const TOAST_MS = 3000;
const PDF_FILTERS = [{ name: "PDF", extensions: ["pdf"] }];

// Set by Save: the next save writes here without asking. One-shot.
let directSaveTarget = null;
// Set by flows whose result is a new file: the next Save dialog proposes this
// path instead of the tab's own file. One-shot.
let saveDialogDefault = null;
let toastTimer = null;
// The viewer's handling of the last save started by Save or Save As, while it
// runs. A second command meanwhile does nothing, so its preset can never be
// taken by the save already under way.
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

// Makes the next save ask with the Save dialog, proposing `defaultPath`.
export function presetSaveDialog(defaultPath) {
  directSaveTarget = null;
  saveDialogDefault = defaultPath;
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
function noteUnwrittenEdits() {
  if (lastSaveCarriedUnsavedEdits()) {
    markEditsUnsaved();
  }
}

export async function quellinSaveFile(data, suggestedName) {
  const tab = activeTab();
  const preset = directSaveTarget;
  const dialogDefault = saveDialogDefault;
  directSaveTarget = null;
  saveDialogDefault = null;

  const target =
    preset ??
    (await host.saveFileDialog({
      defaultPath: dialogDefault ?? tab?.path ?? suggestedName ?? "document.pdf",
      filters: PDF_FILTERS,
    }));
  if (!target) {
    noteUnwrittenEdits();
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
      noteUnwrittenEdits();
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

// Asks the viewer to save, as its own download button does. Returns the
// viewer's handling of the request, or null when nothing took it (the viewer
// or its event bus does not exist yet).
export function dispatchDownload() {
  const eventBus = viewerApp()?.eventBus;
  if (!eventBus) {
    return null;
  }
  const payload = { source: "quellinMenu" };
  eventBus.dispatch("download", payload);
  return saveRunFor(payload) ?? null;
}

function startCommandSave(target) {
  if (!activeTab() || commandRun) {
    return;
  }
  directSaveTarget = target;
  const run = dispatchDownload();
  // The preset belongs to this command's save alone: when the save ends
  // without reaching the save hook (the page-save warning was declined, the
  // viewer produced no bytes or was not ready), it is dropped.
  if (!run) {
    directSaveTarget = null;
    return;
  }
  commandRun = run;
  const settle = () => {
    commandRun = null;
    directSaveTarget = null;
  };
  run.then(settle, settle);
}

export function saveActiveTab() {
  startCommandSave(activeTab()?.path ?? null);
}

export function saveActiveTabAs() {
  startCommandSave(null);
}
