// Fakes for the modules that the menu bar, tab strip and dialogs call: the
// host bridge, the tab model, the viewer and the commands of the File menu.
// `stub-loader.mjs` points those modules' imports here. Every call is logged
// in `calls`; `state` is what the fakes report.

export const calls = [];
export const state = {
  tabs: [],
  activeTabId: null,
  viewer: null,
  version: "1.4.1",
  mac: false,
};

export function resetFakes() {
  calls.length = 0;
  Object.assign(state, { tabs: [], activeTabId: null, viewer: null, version: "1.4.1", mac: false });
}

function log(name) {
  return (...args) => {
    calls.push([name, ...args]);
  };
}

export const host = {
  appVersion: async () => {
    calls.push(["appVersion"]);
    if (state.version instanceof Error) {
      throw state.version;
    }
    return state.version;
  },
  closeWindow: async () => {
    calls.push(["closeWindow"]);
    throw new Error("the window is closing already");
  },
};

// tabs.js
export const tabs = () => state.tabs;
export const activeTabId = () => state.activeTabId;
export const activeTab = () => state.tabs.find((t) => t.id === state.activeTabId) ?? null;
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
