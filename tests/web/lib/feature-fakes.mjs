// Fakes for the modules the bookmark editor, the Pages panel menu and
// Sanitize call: the host bridge, the tab model, the save flow and a small
// pdf.js viewer whose outline view draws rows the way pdf.js's does. Every
// call is logged in `calls`.

// The shell modules these fakes stand in for (see fake-modules.mjs).
export const FAKED = ["host.js", "keys.js", "page-rebuild.js", "save.js", "tabs.js", "viewer.js"];

export const calls = [];
const FRESH = {
  tabs: [],
  activeTabId: null,
  viewer: null,
  confirm: true,
  mac: false,
  saveFile: null,
};
export const state = { ...FRESH };

export function resetFakes() {
  calls.length = 0;
  Object.assign(state, FRESH, { tabs: [] });
}

// host.js
export const host = {
  fileUrl: (path) => `quellin-file://localhost/${encodeURIComponent(path)}`,
  confirmDialog: async (text, options) => {
    calls.push(["confirmDialog", text, options]);
    if (state.confirm instanceof Error) {
      throw state.confirm;
    }
    return state.confirm;
  },
  messageDialog: async (text, options) => {
    calls.push(["messageDialog", text, options]);
  },
};

// tabs.js
export const activeTab = () => state.tabs.find((t) => t.id === state.activeTabId) ?? null;
export const updateChrome = () => calls.push(["updateChrome"]);

// keys.js
export const shortcutLabel = (text) => (state.mac ? text.replace(/^Ctrl\+/, "⌘") : text);

// save.js
export function derivedSavePath(suffix) {
  const tab = activeTab();
  return tab ? `${tab.path.replace(/\.pdf$/i, "")}-${suffix}.pdf` : `${suffix}.pdf`;
}
export const presetSaveDialog = (path) => calls.push(["presetSaveDialog", path]);
export const quellinSaveFile = (...args) => state.saveFile(...args);

// viewer.js
export const viewerApp = () => state.viewer;

// page-rebuild.js
export const pickAndInsert = () => calls.push(["pickAndInsert"]);
export const whenViewerReady = async () => {};

export function makeEventBus() {
  const listeners = new Map();
  return {
    on(name, fn) {
      listeners.set(name, [...(listeners.get(name) ?? []), fn]);
    },
    dispatch(name, payload = {}) {
      calls.push(["dispatch", name, payload]);
      for (const fn of listeners.get(name) ?? []) {
        fn(payload);
      }
    },
  };
}

/**
 * A document for the fake viewer. `outline`: pdf.js outline items ({title, items}); `pages`:
 * its page count; a `getOutline` that throws when `outline` is an Error.
 */
export function makeDocument({ outline = null, pages = 5, fingerprints = ["fp-1", null] } = {}) {
  return {
    fingerprints,
    numPages: pages,
    async getOutline() {
      await null;
      if (outline instanceof Error) {
        throw outline;
      }
      return outline;
    },
    async getPage(number) {
      await null;
      if (number < 1 || number > this.numPages) {
        throw new Error("Invalid page request.");
      }
      return { ref: { num: 100 + number, gen: 0 } };
    },
  };
}

// pdf.js's outline view: one `div.treeItem` per item holding an `a` and, with
// children, a `div.treeItems`; `render` fires `outlineloaded` at once.
function drawItems(container, items) {
  for (const item of items) {
    const row = document.createElement("div");
    row.className = "treeItem";
    const link = document.createElement("a");
    link.textContent = item.title;
    link.dest = item.dest;
    row.append(link);
    if (item.items.length > 0) {
      const list = document.createElement("div");
      list.className = "treeItems";
      drawItems(list, item.items);
      row.append(list);
    }
    container.append(row);
  }
}

export function makeViewer(doc, { url = null } = {}) {
  const eventBus = makeEventBus();
  const viewer = {
    url,
    pdfDocument: doc,
    eventBus,
    pdfViewer: { _location: null, currentPageNumber: 1 },
    // pdf.js's sidebar: the Bookmarks view (2) cannot be chosen while its
    // button is disabled, and an outline without items disables it and
    // leaves the view for the Pages view (1).
    viewsManager: {
      active: 1,
      outlineButton: { disabled: false },
      switchView(view, ...rest) {
        calls.push(["switchView", view, ...rest]);
        if (view !== 2 || !this.outlineButton.disabled) {
          this.active = view;
        }
      },
    },
    pdfOutlineViewer: {
      _isPagesLoaded: true,
      _currentPageNumber: 1,
      _currentOutlineItemCapability: null,
      rendered: [],
      render({ outline, pdfDocument }) {
        this.rendered.push(outline);
        this._isPagesLoaded = false;
        this._currentPageNumber = 1;
        this._currentOutlineItemCapability = Promise.withResolvers();
        const view = document.getElementById("outlinesView");
        view.replaceChildren();
        drawItems(view, outline ?? []);
        eventBus.dispatch("outlineloaded", {
          source: this,
          outlineCount: outline.length,
          pdfDocument,
        });
      },
    },
  };
  eventBus.on("outlineloaded", ({ outlineCount }) => {
    const views = viewer.viewsManager;
    views.outlineButton.disabled = !outlineCount;
    if (!outlineCount && views.active === 2) {
      views.active = 1;
    }
  });
  return viewer;
}
