// Fakes for the modules that the menu bar, tab strip and dialogs call: the
// host bridge, the tab model, the viewer and the commands of the File menu.
// Every call is logged
// in `calls`; `state` is what the fakes report.

// The shell modules these fakes stand in for (see fake-modules.mjs).
export const FAKED = [
  "host.js",
  "intake.js",
  "keys.js",
  "links.js",
  "sanitize.js",
  "save.js",
  "tabs.js",
  "viewer.js",
];

export const calls = [];
export const state = { viewer: null, mac: false };

// tabs.js and host.js keep these as live bindings.
export const tabs = [];
export let activeTabId = null;
export let appVersion = "";

export function setTabs(list, activeId = null) {
  tabs.splice(0, tabs.length, ...list);
  activeTabId = activeId;
}

export function setAppVersion(version) {
  appVersion = version;
}

export function resetFakes() {
  calls.length = 0;
  Object.assign(state, { viewer: null, mac: false });
  setTabs([]);
  appVersion = "";
}

function log(name) {
  return (...args) => {
    calls.push([name, ...args]);
  };
}

export const host = {
  closeWindow: async () => {
    calls.push(["closeWindow"]);
    throw new Error("the window is closing already");
  },
};

// tabs.js
export const activeTab = () => tabs.find((t) => t.id === activeTabId) ?? null;
export const activateTab = log("activateTab");
export const closeTab = log("closeTab");

// intake.js, save.js, sanitize.js, links.js
export const pickAndOpen = log("pickAndOpen");
export const saveActiveTab = log("saveActiveTab");
export const saveActiveTabAs = log("saveActiveTabAs");
export const sanitizeActiveTab = log("sanitizeActiveTab");
export const openExternal = log("openExternal");

// keys.js
export const shortcutLabel = (text) =>
  state.mac ? text.replace(/^Ctrl\+Shift\+/, "⇧⌘").replace(/^Ctrl\+/, "⌘") : text;

// viewer.js
export const viewerApp = () => state.viewer;
