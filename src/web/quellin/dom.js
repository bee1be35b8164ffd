// Element ids of the page, in one place: the application's own chrome and the
// pdf.js elements it hooks into.

export const IDS = Object.freeze({
  menuBar: "quellinMenuBar",
  tabBar: "quellinTabBar",
  emptyState: "quellinEmptyState",
  addBookmark: "quellinAddBookmark",
  addBookmarkRow: "qnAddBookmarkRow",
  saveBookmarksRow: "qnSaveBookmarksRow",
  toast: "quellinToast",
  mainContainer: "mainContainer",
  editorModeButtons: "editorModeButtons",
  outlineView: "outlinesView",
  openFile: "openFile",
  secondaryOpenFile: "secondaryOpenFile",
});

export function $(id) {
  return globalThis.document?.getElementById(id) ?? null;
}
