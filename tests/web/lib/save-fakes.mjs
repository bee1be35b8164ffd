// Fakes for what the save flow and the link interceptors use of the shell:
// the host bridge, the tab model with its viewer queue, the unsaved-edit mark
// and the viewer. Every call that reaches the outside is logged in `calls`.

// The shell modules these fakes stand in for (see fake-modules.mjs).
export const FAKED = ["attachments.js", "host.js", "live.js", "tabs.js", "unsaved.js", "viewer.js"];

export const calls = [];
export const state = {
  tabs: [],
  activeTabId: null,
  viewer: null,
  // Answers of the host: the Save dialog's choice (or an Error it fails
  // with), the write's error, and the schemes the browser opener refuses.
  dialogAnswer: null,
  writeError: null,
  dialogError: null,
  refuseUrl: () => false,
  // Whether the bridge reads whole files, and the answer to a confirmation.
  readsFiles: false,
  confirmAnswer: false,
};

export function resetFakes() {
  calls.length = 0;
  Object.assign(state, {
    tabs: [],
    activeTabId: null,
    viewer: null,
    dialogAnswer: null,
    writeError: null,
    dialogError: null,
    refuseUrl: () => false,
    readsFiles: false,
    confirmAnswer: false,
  });
  viewerOp = Promise.resolve();
}

// host.js
export const host = {
  async saveFileDialog(options) {
    calls.push(["saveFileDialog", options]);
    if (state.dialogAnswer instanceof Error) {
      throw state.dialogAnswer;
    }
    return state.dialogAnswer;
  },
  get readsFiles() {
    return state.readsFiles;
  },
  async readFile(path) {
    calls.push(["readFile", path]);
    return new Uint8Array([37, 80, 68, 70]);
  },
  async call(command, payload, options) {
    calls.push(["call", command, payload, options]);
    // A list answers the writes in turn.
    const error = Array.isArray(state.writeError) ? state.writeError.shift() : state.writeError;
    if (error) {
      throw error;
    }
    return null;
  },
  async confirmDialog(text, options) {
    calls.push(["confirmDialog", text, options]);
    return state.confirmAnswer;
  },
  async messageDialog(text, options) {
    calls.push(["messageDialog", text, options]);
    if (state.dialogError) {
      throw state.dialogError;
    }
  },
  async openInBrowser(url) {
    calls.push(["openInBrowser", url]);
    if (state.refuseUrl(url)) {
      throw `Not allowed to open url ${url}`;
    }
  },
};

// tabs.js
let viewerOp = Promise.resolve();
export const activeTab = () => state.tabs.find((t) => t.id === state.activeTabId) ?? null;
export function activateTab(id, options) {
  calls.push(["activateTab", id, options]);
  return Promise.resolve();
}
export function queueViewerOp(task) {
  const run = viewerOp.then(() => task());
  viewerOp = run.then(
    () => {},
    () => {},
  );
  return run;
}
export const normPath = (p) =>
  /^([a-zA-Z]:[\\/]|\\\\)/.test(p) ? p.replace(/\//g, "\\").toLowerCase() : p;
export const baseName = (p) => p.slice(Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\")) + 1);

// unsaved.js
export const markEditsUnsaved = () => calls.push(["markEditsUnsaved"]);
export const clearUnsavedMark = () => calls.push(["clearUnsavedMark"]);
export const commitEditorInProgress = () => {};

// viewer.js
export const viewerApp = () => state.viewer;
export const whenViewerReady = async () => {};

// live.js, attachments.js
export const saveTargetOf = (tab) => (tab && !tab.gone && !tab.data ? tab.path : null);
export function adoptSavedFile(tab, target) {
  calls.push(["adoptSavedFile", tab?.id ?? null, target]);
}
