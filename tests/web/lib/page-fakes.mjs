// Fakes for the modules that the menu bar, tab strip and dialogs call: the
// host bridge, the tab model, the viewer and the commands of the File menu.
// Every call is logged
// in `calls`; `state` is what the fakes report.

// The shell modules these fakes stand in for (see fake-modules.mjs).
export const FAKED = [
  "dark-pages.js",
  "host.js",
  "intake.js",
  "keys.js",
  "links.js",
  "live.js",
  "recent.js",
  "page-rebuild.js",
  "sanitize.js",
  "save.js",
  "tabs.js",
  "viewer.js",
];

export const calls = [];
export const state = { viewer: null, mac: false, dark: false };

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
  Object.assign(state, { viewer: null, mac: false, dark: false });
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

// page-rebuild.js: no drop lands on a Pages panel here.
export const pickAndInsert = log("pickAndInsert");
export const insertFiles = log("insertFiles");
export const dropInsertionPoint = () => null;

// keys.js
export const shortcutLabel = (text) =>
  state.mac ? text.replace(/^Ctrl\+Shift\+/, "⇧⌘").replace(/^Ctrl\+/, "⌘") : text;

// viewer.js
export const viewerApp = () => state.viewer;

// dark-pages.js
export const darkPagesOn = () => state.dark;
export const toggleDarkPages = log("toggleDarkPages");
// live.js, recent.js
export const goneText = (tab) => `\u201c${tab.name}\u201d is no longer on disk.`;
export const onRecentChange = log("onRecentChange");
export const renderRecentList = () => {};
export const recentMenuRows = () => [];
