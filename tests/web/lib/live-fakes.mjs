// Fakes for the live-document module's unit tests: the host bridge, the tab
// model with its viewer queue, the unsaved-work questions and the viewer.
// Every call that reaches the outside is logged in `calls`.

// The shell modules these fakes stand in for (see fake-modules.mjs).
export const FAKED = ["host.js", "tabs.js", "unsaved.js", "viewer.js"];

export const calls = [];
export const state = {
  files: new Map(),
  unsaved: null,
  confirm: true,
  viewer: null,
  subscribers: new Map(),
};
export const tabs = [];
let activeId = null;
const chromeListeners = [];

export function reset({ files = {}, tabList = [], active = null } = {}) {
  calls.length = 0;
  state.files = new Map(Object.entries(files));
  state.unsaved = null;
  state.confirm = true;
  tabs.splice(0, tabs.length, ...tabList);
  activeId = active;
}

// host.js
export const host = {
  call: async (command, payload) => {
    calls.push(["call", command, payload]);
    return null;
  },
  subscribe: async (event, handler) => {
    state.subscribers.set(event, handler);
  },
  readFile: async (path) => {
    calls.push(["readFile", path]);
    const bytes = state.files.get(path);
    if (!bytes) {
      throw Object.assign(new Error("gone"), { status: 403 });
    }
    return new Uint8Array(bytes);
  },
  fileUrl: (path) => `quellin-file://localhost${path}`,
};

// tabs.js
let viewerOp = Promise.resolve();
export const activeTab = () => tabs.find((t) => t.id === activeId) ?? null;
export const normPath = (p) => p;
export function queueViewerOp(task) {
  const run = viewerOp.then(() => task());
  viewerOp = run.then(
    () => {},
    () => {},
  );
  return run;
}
export function onChrome(listener) {
  chromeListeners.push(listener);
}
export function updateChrome() {
  calls.push(["updateChrome"]);
  for (const listener of chromeListeners) {
    listener();
  }
}

// unsaved.js
export const unsavedSummary = (tab, active) => (tab === active ? state.unsaved : null);
export const clearUnsavedMark = () => calls.push(["clearUnsavedMark"]);
export async function confirmLeavingDocument(current, id, reload) {
  calls.push(["confirmLeavingDocument", id, reload]);
  return state.confirm;
}

// viewer.js
export const viewerApp = () => state.viewer;
