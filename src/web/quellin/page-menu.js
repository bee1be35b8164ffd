// The Pages panel's context menu and the two hooks the viewer calls on its
// page-save paths. pdf.js ships page editing without a context menu: it
// performs whatever `editingaction` is dispatched on its event bus. Its
// selection is private but is exactly the set of checked thumbnail boxes, so
// the menu reads its state from them and changes the selection by clicking them.

import { isContextMenuKey, restoreFocus } from "./focus.js";
import { host } from "./host.js";
import { shortcutLabel } from "./keys.js";
import { describeMenu, focusMenuRow, handleMenuKeydown } from "./menu-keys.js";
import { bookmarksOnDeletedPages } from "./page-edits.js";
import { pickAndInsert } from "./page-rebuild.js";
import { buildPopup, SEPARATOR } from "./popup.js";
import { derivedSavePath, presetSaveDialog } from "./save.js";
import { activeTab } from "./tabs.js";
import { viewerApp, whenViewerReady } from "./viewer.js";

const EDGE_GAP = 2;

// Rows in order; the wording follows the Pages panel's own Manage menu. `needs`
// names the state field that enables the row.
export const PAGE_MENU_ITEMS = [
  { action: "deletePage", label: "Delete", shortcut: () => "Del", needs: "canDeletePages" },
  {
    action: "cutPage",
    label: "Cut",
    shortcut: () => shortcutLabel("Ctrl+X"),
    needs: "canDeletePages",
  },
  {
    action: "copyPage",
    label: "Copy",
    shortcut: () => shortcutLabel("Ctrl+C"),
    needs: "hasSelectedPages",
  },
  { separator: true },
  {
    action: "insertPages",
    label: "Insert Pages from File…",
    shortcut: () => null,
    needs: "hasDocument",
    run: () => pickAndInsert(),
  },
  {
    action: "savePage",
    label: "Export selected…",
    shortcut: () => null,
    needs: "hasSelectedPages",
  },
];

let pageMenu = null;
// Where focus goes back to when the menu closes: the thumbnail it was opened
// on from the keyboard.
let pageMenuReturn = null;

function checkboxOf(thumbnail) {
  return (
    [...thumbnail.querySelectorAll("input")].find((input) => input.type === "checkbox") ?? null
  );
}

// The thumbnails that have a checkbox, in panel order, with their boxes.
function thumbnailBoxes() {
  const view = document.getElementById("thumbnailsView");
  if (!view) {
    return [];
  }
  return [...view.querySelectorAll(".thumbnail")]
    .map((thumbnail) => ({ thumbnail, box: checkboxOf(thumbnail) }))
    .filter(({ box }) => box);
}

// The `.thumbnail` inside `#thumbnailsView` that holds `target`, or null.
function thumbnailOf(target) {
  let thumbnail = null;
  for (let node = target; node && node.nodeType === 1; node = node.parentNode) {
    if (!thumbnail && node.classList.contains("thumbnail")) {
      thumbnail = node;
    }
    if (thumbnail && node.id === "thumbnailsView") {
      return thumbnail;
    }
  }
  return null;
}

export function pagesPanelState() {
  const boxes = thumbnailBoxes();
  const checked = boxes.filter(({ box }) => box.checked).length;
  return {
    hasSelectedPages: checked > 0,
    canDeletePages: checked > 0 && checked < boxes.length,
    hasDocument: boxes.length > 0,
  };
}

export function selectOnlyThumbnail(pageNumber) {
  for (const { thumbnail, box } of thumbnailBoxes()) {
    const wanted = Number(thumbnail.getAttribute("page-number")) === pageNumber;
    if (box.checked !== wanted) {
      // pdf.js learns of selection changes only through this click.
      box.click();
    }
  }
}

export function closePageMenu() {
  const focusWasInside = Boolean(pageMenu?.contains(globalThis.document?.activeElement));
  pageMenu?.remove();
  pageMenu = null;
  const target = pageMenuReturn;
  pageMenuReturn = null;
  // Focus in the removed menu would fall to the page body: it goes back to
  // the thumbnail, or, when that page is gone, to the panel's list.
  if (focusWasInside) {
    restoreFocus(target?.isConnected ? target : document.getElementById("thumbnailsView"));
  }
}

export function openPageMenu(x, y) {
  closePageMenu();
  const state = pagesPanelState();
  const rows = PAGE_MENU_ITEMS.map((item) =>
    item.separator
      ? SEPARATOR
      : {
          label: item.label,
          shortcut: item.shortcut(),
          enabled: Boolean(state[item.needs]),
          action: item.action,
          run: item.run,
        },
  );
  const popup = buildPopup(rows, {
    className: "qn-context-popup",
    onChoose: (row) => {
      // Focus goes back before the action, which may remove its thumbnail.
      closePageMenu();
      if (row.run) {
        row.run();
        return;
      }
      viewerApp()?.eventBus?.dispatch("editingaction", {
        source: "quellinPageMenu",
        name: row.action,
      });
    },
  });
  describeMenu(popup, rows);
  popup.setAttribute("aria-label", "Pages");
  popup.addEventListener("keydown", (event) => {
    handleMenuKeydown(event, popup, { close: () => closePageMenu() });
  });
  // Measured only once in the page, so that a click near an edge keeps the
  // whole menu inside the window.
  document.body.append(popup);
  const { width, height } = popup.getBoundingClientRect();
  const left = Math.max(EDGE_GAP, Math.min(x, window.innerWidth - width - EDGE_GAP));
  const top = Math.max(EDGE_GAP, Math.min(y, window.innerHeight - height - EDGE_GAP));
  popup.style.left = `${left}px`;
  popup.style.top = `${top}px`;
  pageMenu = popup;
  return popup;
}

function onContextMenu(event) {
  const thumbnail = thumbnailOf(event.target);
  if (!thumbnail) {
    closePageMenu();
    return;
  }
  event.preventDefault();
  if (!checkboxOf(thumbnail)?.checked) {
    selectOnlyThumbnail(Number(thumbnail.getAttribute("page-number")));
  }
  openPageMenu(event.clientX, event.clientY);
}

// Shift+F10 or the Menu key on a thumbnail: the menu opens beside it, for
// the selection, at its first row that can be chosen. A thumbnail that is not
// selected is selected alone first, as a right click does.
function onContextMenuKey(event) {
  if (!isContextMenuKey(event)) {
    return;
  }
  const thumbnail = thumbnailOf(event.target);
  if (!thumbnail) {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
  const origin = event.target;
  if (!checkboxOf(thumbnail)?.checked) {
    selectOnlyThumbnail(Number(thumbnail.getAttribute("page-number")));
  }
  const box = thumbnail.getBoundingClientRect();
  const popup = openPageMenu(box.left + box.width / 2, box.top + box.height / 2);
  pageMenuReturn = origin;
  if (!focusMenuRow(popup)) {
    popup.setAttribute("tabindex", "-1");
    popup.focus();
  }
}

export function initPageContextMenu() {
  document.addEventListener("contextmenu", onContextMenu);
  document.addEventListener("keydown", onContextMenuKey, true);
  document.addEventListener("pointerdown", (event) => {
    if (pageMenu && !pageMenu.contains(event.target)) {
      closePageMenu();
    }
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      closePageMenu();
    }
  });
  window.addEventListener("resize", closePageMenu);
  window.addEventListener("blur", closePageMenu);
  // Capture, so scrolls of the list's descendants count too; the menu would
  // otherwise float away from the thumbnail it belongs to.
  document.getElementById("viewsManagerContent")?.addEventListener("scroll", closePageMenu, true);
}

// The save request of an export of selected pages (a new file, proposed
// beside the open one), or undefined for a save of page edits, which keeps
// the request of the command that started it.
export function quellinOnExtractSave(isExport) {
  if (!isExport) {
    return undefined;
  }
  return presetSaveDialog(activeTab() ? derivedSavePath("pages") : "pages.pdf");
}

// Page edits are saved with the tab's bookmark edits written into the
// rebuilt outline; only bookmarks added on pages that are now deleted cannot
// go along, and the user is asked before they are dropped.
export async function quellinConfirmPageSave() {
  const tab = activeTab();
  if (!tab?.bookmarksDirty) {
    return true;
  }
  const app = viewerApp();
  const lost = bookmarksOnDeletedPages(
    tab,
    app?.pdfThumbnailViewer?.getStructuralChanges?.(),
    app?.pdfDocument?.numPages ?? 0,
  );
  if (lost.length === 0) {
    return true;
  }
  const what =
    lost.length === 1
      ? "A bookmark you added points at a deleted page"
      : `${lost.length} bookmarks you added point at deleted pages`;
  try {
    return await host.confirmDialog(
      `${what}, so saving the page changes drops ${lost.length === 1 ? "it" : "them"}. Save the page changes?`,
      { title: "Quellin PDF", kind: "warning", okLabel: "Save pages", cancelLabel: "Cancel" },
    );
  } catch {
    // A question that cannot be asked does not block the save.
    return true;
  }
}

export function installPageMenuHooks() {
  window.quellinOnExtractSave = quellinOnExtractSave;
  window.quellinConfirmPageSave = quellinConfirmPageSave;
}

// Page edits in the Pages panel move the main view's page elements to their
// new places; in this web view a page already drawn then shows blank, because
// pdf.js keeps it marked as drawn and never paints it again. Every page edit
// therefore drops the drawings (keeping the text, annotation and editor
// layers) and has the viewer draw the visible pages anew, after pdf.js's own
// redraw request.
export function redrawPagesAfterEdit() {
  setTimeout(() => {
    const pdfViewer = viewerApp()?.pdfViewer;
    if (!pdfViewer?._pages) {
      return;
    }
    for (const pageView of pdfViewer._pages) {
      if (pageView.renderingState !== 0) {
        pageView.reset({
          keepAnnotationLayer: true,
          keepAnnotationEditorLayer: true,
          keepXfaLayer: true,
          keepTextLayer: true,
        });
      }
    }
    pdfViewer.update();
  }, 0);
}

// pdf.js draws the Pages panel anew after a page edit, and a thumbnail that
// had focus goes with it, without a blur. Focus then goes to the thumbnail
// pdf.js keeps in the Tab order, or to the list, so that keyboard work in
// the panel goes on.
export function keepFocusInPanel() {
  setTimeout(() => {
    const active = document.activeElement;
    const lost = !active || active === document.body || !active.isConnected;
    if (!lost) {
      return;
    }
    const view = document.getElementById("thumbnailsView");
    const current = [...(view?.querySelectorAll(".thumbnailImageContainer") ?? [])].find(
      (element) => element.tabIndex === 0,
    );
    restoreFocus(current ?? view);
  }, 0);
}

export async function installPageEditRedraw() {
  await whenViewerReady();
  viewerApp().eventBus.on("pagesedited", redrawPagesAfterEdit);
  viewerApp().eventBus.on("pagesedited", keepFocusInPanel);
}

// pdf.js keeps the Pages panel's selection when the viewer changes documents,
// while the new document's check boxes all show unchecked: a page picked in
// one tab would then be deleted or exported along with the next tab's
// selection. The selection is emptied, while the old document's thumbnails
// still stand, each time the panel is handed another document.
export function clearSelectionOnDocumentChange(thumbnailViewer) {
  const setDocument = thumbnailViewer?.setDocument;
  if (typeof setDocument !== "function") {
    return;
  }
  thumbnailViewer.setDocument = function (pdfDocument) {
    for (const { box } of thumbnailBoxes()) {
      if (box.checked) {
        box.click();
      }
    }
    return setDocument.call(this, pdfDocument);
  };
}

export function installPageMenu() {
  initPageContextMenu();
  installPageEditRedraw();
  whenViewerReady()
    .then(() => clearSelectionOnDocumentChange(viewerApp()?.pdfThumbnailViewer))
    .catch(() => {});
}
