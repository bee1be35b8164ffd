// The viewer's four save operations, replaced on PDFViewerApplication so that
// every file the viewer produces goes to the page's save hook instead of a
// browser download. The viewer build is minified, so the operations are
// swapped at run time in the `webviewerloaded` handler, before the viewer
// binds its event-bus listeners to them.
//
// Each hook is read from `window` at the moment it is needed and never cached,
// so a missing hook leaves the viewer doing exactly what stock pdf.js does.

import { reportError } from "./messages.js";
import { commitEditorInProgress, markEditsUnsaved } from "./unsaved.js";

// The run of `downloadOrSave` started by each `download` event payload, so the
// code that dispatched the event can learn when that save has ended.
const runs = new WeakMap();

// The promise of the `downloadOrSave` run that handled the event `payload`,
// or undefined when no run took it (the viewer was not listening yet).
export function saveRunFor(payload) {
  return runs.get(payload);
}

// Calls the save hook with the save request (see save.js) the bytes belong to,
// noting whether they carry edits not yet written anywhere: the engine clears
// the viewer's modified mark as it makes the bytes, before the hook decides
// where (or whether) to write them. `asLoaded` marks the document's bytes as
// they were loaded: a save with no edit to write. `fromDocument` is the
// document the bytes were made from, taken before any wait: a reload may
// replace it meanwhile.
function callHook(hook, data, name, request, { unsavedEdits, asLoaded = false, fromDocument }) {
  return hook(data, name, { ...request, unsavedEdits, asLoaded, fromDocument });
}

function saveHook() {
  return typeof window.quellinSaveFile === "function" ? window.quellinSaveFile : null;
}

// The outline edit set of the active tab, or null when it has none.
function outlineEdits() {
  const bookmarks = window.quellinBookmarks;
  if (!bookmarks || typeof bookmarks.saveOptions !== "function") {
    return null;
  }
  return bookmarks.saveOptions() ?? null;
}

async function download(request) {
  if (!this.downloadManager) {
    return;
  }
  const fromDocument = this.pdfDocument;
  let data;
  try {
    data = await (this.pdfDocument ? this.pdfDocument.getData() : this.pdfLoadingTask.getData());
  } catch {
    // Without bytes the download manager is asked to fetch the URL instead.
  }
  const hook = saveHook();
  if (hook && data) {
    // A document rebuilt from other files exists only in memory until saved:
    // its bytes are not the file's as loaded.
    const merged = this._mergedDocumentNeedsSaving === true;
    await callHook(hook, data, this._docFilename, request, {
      unsavedEdits: merged,
      asLoaded: !merged,
      fromDocument,
    });
    return;
  }
  this.downloadManager.download(data, this._downloadUrl, this._docFilename);
}

async function save(request) {
  if (!this.downloadManager || this._saveInProgress) {
    return;
  }
  this._saveInProgress = true;
  const fromDocument = this.pdfDocument;
  await this.pdfScriptingManager.dispatchWillSave();
  try {
    const modified = Boolean(this._annotationStorageModified);
    const edits = outlineEdits();
    let data;
    try {
      data = await this.pdfDocument.saveDocument(edits);
    } catch (reason) {
      // The engine could not write the edits into the file (a damaged page
      // tree, for instance). Handing the unchanged file to the save hook would
      // overwrite the document with its old bytes under a "Saved" notice while
      // the edits vanish on reload; with the hook in place the failure is
      // reported instead and the edits keep counting as unsaved.
      if (saveHook() && (modified || edits)) {
        console.error("Error when saving the document:", reason);
        markEditsUnsaved();
        await reportError("Couldn't save the PDF.", reason);
        return;
      }
      throw reason;
    }
    let saved = true;
    const hook = saveHook();
    if (hook) {
      saved = await callHook(hook, data, this._docFilename, request, {
        unsavedEdits: modified,
        fromDocument,
      });
    } else {
      this.downloadManager.download(data, this._downloadUrl, this._docFilename);
    }
    if (saved) {
      this.eventBus.dispatch("quellindocumentsaved", { source: this });
    }
  } catch (reason) {
    console.error("Error when saving the document:", reason);
    await this.download(request);
  } finally {
    await this.pdfScriptingManager.dispatchDidSave();
    this._saveInProgress = false;
  }
}

async function downloadOrSave(request) {
  if (!this.downloadManager) {
    return;
  }
  // Text still being typed belongs to the save.
  commitEditorInProgress();
  const { classList } = this.appConfig.appContainer;
  classList.add("wait");
  // The busy cursor goes away however the save ends; a failure that escapes
  // must not leave the window looking busy for good.
  try {
    if (this.pdfThumbnailViewer?.hasStructuralChanges()) {
      const confirm = window.quellinConfirmPageSave;
      if (typeof confirm === "function" && !(await confirm())) {
        return;
      }
      await this.onSavePages({ data: this.pdfThumbnailViewer.getStructuralChanges(), request });
    } else if (this.pdfDocument?.annotationStorage.size > 0 || outlineEdits()) {
      await this.save(request);
    } else {
      await this.download(request);
    }
    delete this._mergedDocumentNeedsSaving;
    this.setTitle();
  } finally {
    classList.remove("wait");
  }
}

// `source` is set when the Pages panel exports its selection, which makes a
// new document; `request` comes with a save of page edits started by a command.
async function onSavePages({ data, source, request } = {}) {
  if (!this.downloadManager || !this.pdfDocument) {
    return;
  }
  commitEditorInProgress();
  const modified = Boolean(this._annotationStorageModified);
  const fromDocument = this.pdfDocument;
  // An export is a copy: its edits stay marked unsaved in the open document.
  const copy = Boolean(source);
  // The tab's bookmark edits go into the rebuilt outline.
  const edits = outlineEdits();
  let bytes;
  try {
    // The rebuilt file carries the unsaved form values and annotation edits of the kept pages;
    // when the engine cannot write them, nothing is written and nothing is lost.
    bytes = await this.pdfDocument.extractPages(data, { ...edits, withEdits: true, copy });
  } catch (reason) {
    if (modified && !copy) {
      markEditsUnsaved();
    }
    await reportError("Couldn't save the PDF.", reason, { log: "save failed" });
    return;
  }
  if (!bytes) {
    console.error("Something wrong happened when saving the edited PDF.\nPlease file a bug.");
    if (modified && !copy) {
      markEditsUnsaved();
    }
    return;
  }
  const hook = saveHook();
  if (!hook) {
    this.downloadManager.download(bytes, this._downloadUrl, this._docFilename);
    return;
  }
  // An export makes a new document that must not default to overwriting the
  // open file; a save of page edits changes the open file in place. The
  // page's notice answers with the export's own save request.
  const onExtract = window.quellinOnExtractSave;
  const exportRequest = typeof onExtract === "function" ? onExtract(Boolean(source)) : null;
  const saveRequest = exportRequest && typeof exportRequest === "object" ? exportRequest : request;
  await callHook(hook, bytes, this._docFilename, saveRequest, {
    unsavedEdits: modified,
    fromDocument,
  });
}

// Installs the four operations on the viewer application `app`. Called from
// the `webviewerloaded` handler, before the viewer binds its listeners.
export function installViewerSaveHooks(app) {
  app.download = download;
  app.save = save;
  app.onSavePages = onSavePages;
  app.downloadOrSave = function (payload) {
    const run = downloadOrSave.call(this, payload?.saveRequest);
    if (payload && typeof payload === "object") {
      runs.set(payload, run);
    }
    return run;
  };
}
