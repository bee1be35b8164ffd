// The menu bar at the left end of the header strip: File, Tools and About.
// Each menu's rows are rebuilt whenever it opens, so enabled and checked
// states are always current. The Tools menu mirrors pdf.js's secondary
// toolbar (kept in the page, hidden): each row clicks the matching pdf.js
// button, so behaviour, labels and radio states stay those of the viewer.

import {
  PRODUCT_WEBSITE,
  showAboutDialog,
  showLicenseDialog,
  showThanksDialog,
} from "./dialogs.js";
import { IDS } from "./dom.js";
import { appVersion, host } from "./host.js";
import { pickAndOpen } from "./intake.js";
import { shortcutLabel } from "./keys.js";
import { openExternal } from "./links.js";
import { buildPopup, SEPARATOR } from "./popup.js";
import { sanitizeActiveTab } from "./sanitize.js";
import { saveActiveTab, saveActiveTabAs } from "./save.js";
import { activeTab, closeTab } from "./tabs.js";
import { viewerApp } from "./viewer.js";

// pdf.js toolbar button ids with English fallback labels; null stands for a
// separator.
export const TOOLS_MENU = [
  ["presentationMode", "Presentation Mode"],
  null,
  ["firstPage", "Go to First Page"],
  ["lastPage", "Go to Last Page"],
  null,
  ["pageRotateCw", "Rotate Clockwise"],
  ["pageRotateCcw", "Rotate Counterclockwise"],
  null,
  ["cursorSelectTool", "Text Selection Tool"],
  ["cursorHandTool", "Hand Tool"],
  null,
  ["scrollPage", "Page Scrolling"],
  ["scrollVertical", "Vertical Scrolling"],
  ["scrollHorizontal", "Horizontal Scrolling"],
  ["scrollWrapped", "Wrapped Scrolling"],
  null,
  ["spreadNone", "No Spreads"],
  ["spreadOdd", "Odd Spreads"],
  ["spreadEven", "Even Spreads"],
  null,
  ["documentProperties", "Document Properties…"],
];

export function fileMenuItems() {
  const hasDocument = Boolean(activeTab());
  return [
    { label: "Open…", shortcut: shortcutLabel("Ctrl+O"), action: () => pickAndOpen() },
    SEPARATOR,
    {
      label: "Save",
      shortcut: shortcutLabel("Ctrl+S"),
      enabled: hasDocument,
      action: () => saveActiveTab(),
    },
    {
      label: "Save As…",
      shortcut: shortcutLabel("Ctrl+Shift+S"),
      enabled: hasDocument,
      action: () => saveActiveTabAs(),
    },
    { label: "Sanitize Document…", enabled: hasDocument, action: () => sanitizeActiveTab() },
    SEPARATOR,
    {
      label: "Print…",
      shortcut: shortcutLabel("Ctrl+P"),
      enabled: hasDocument,
      action: () => document.getElementById("printButton")?.click(),
    },
    SEPARATOR,
    {
      label: "Close Tab",
      shortcut: shortcutLabel("Ctrl+W"),
      enabled: hasDocument,
      action: () => {
        const tab = activeTab();
        if (tab) {
          return closeTab(tab.id);
        }
        return undefined;
      },
    },
    {
      label: "Exit",
      // The close request runs the same unsaved-work question as the
      // window's own close button; a failed request is ignored.
      action: () => Promise.resolve(host.closeWindow()).catch(() => {}),
    },
  ];
}

export function toolsMenuItems() {
  const loaded = Boolean(viewerApp()?.pdfDocument);
  return TOOLS_MENU.map((entry) => {
    if (!entry) {
      return SEPARATOR;
    }
    const [id, fallback] = entry;
    const button = document.getElementById(id);
    const label = button?.querySelector("span")?.textContent.trim();
    return {
      label: label || fallback,
      // The button's own disabled state is not consulted: pdf.js ignores a
      // click that does not apply.
      enabled: loaded && Boolean(button),
      checked: Boolean(button?.classList.contains("toggled")),
      action: () => button?.click(),
    };
  });
}

export function aboutMenuItems() {
  return [
    { label: "About Quellin PDF", action: () => showAboutDialog() },
    { label: "Special Thanks", action: () => showThanksDialog() },
    { label: appVersion ? `Version ${appVersion}` : "Version", enabled: false },
    SEPARATOR,
    {
      label: "Check for Updates…",
      action: () => openExternal(new URL("/download.html", PRODUCT_WEBSITE).href),
    },
    SEPARATOR,
    { label: "License Information", action: () => showLicenseDialog() },
  ];
}

const MENUS = [
  ["File", fileMenuItems],
  ["Tools", toolsMenuItems],
  ["About", aboutMenuItems],
];

let menuBar = null;
// The open menu: { wrapper, button, popup }, or null.
let open = null;
let listenersInstalled = false;

export function openMenuName() {
  return open ? open.button.textContent : null;
}

// Runs a chosen row's action. Actions report their own failures; one that
// slips through is logged rather than left as an unhandled rejection.
function runAction(action) {
  try {
    const result = action();
    if (result && typeof result.catch === "function") {
      result.catch((error) => console.error("Quellin PDF: a menu command failed:", error));
    }
  } catch (error) {
    console.error("Quellin PDF: a menu command failed:", error);
  }
}

function openMenu(wrapper, button, rowsOf) {
  closeMenu();
  const popup = buildPopup(rowsOf(), {
    checks: true,
    onChoose: (row) => {
      closeMenu();
      if (row.action) {
        runAction(row.action);
      }
    },
  });
  wrapper.append(popup);
  wrapper.classList.add("qn-open");
  button.setAttribute("aria-expanded", "true");
  open = { wrapper, button, popup };
}

// Closes the open menu, if any. Pop-ups are discarded, not hidden.
export function closeMenu() {
  if (!open) {
    return;
  }
  const { wrapper, button, popup } = open;
  open = null;
  popup.remove();
  wrapper.classList.remove("qn-open");
  button.setAttribute("aria-expanded", "false");
}

function installClosingListeners() {
  if (listenersInstalled) {
    return;
  }
  listenersInstalled = true;
  // A press outside the header strip closes the menu. The tab strip lives
  // inside the strip, so switching tabs keeps a menu open.
  document.addEventListener(
    "pointerdown",
    (event) => {
      if (open && !menuBar?.contains(event.target)) {
        closeMenu();
      }
    },
    true,
  );
  // Escape closes the menu and nothing else: no other handler, pdf.js's
  // included, sees it. Focus inside the closing pop-up returns to its menu
  // button, so keyboard users keep their place.
  window.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !open) {
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      const { button, popup } = open;
      const focusWasInside = popup.contains(document.activeElement);
      closeMenu();
      if (focusWasInside) {
        button.focus();
      }
    },
    true,
  );
}

export function buildMenuBar() {
  const bar = document.createElement("div");
  bar.id = IDS.menuBar;
  bar.setAttribute("role", "menubar");
  for (const [name, rowsOf] of MENUS) {
    const wrapper = document.createElement("div");
    wrapper.className = "qn-menu";
    const button = document.createElement("button");
    button.type = "button";
    button.className = "qn-menu-btn";
    button.textContent = name;
    button.setAttribute("aria-haspopup", "true");
    button.setAttribute("aria-expanded", "false");
    button.addEventListener("click", () => {
      if (open?.wrapper === wrapper) {
        closeMenu();
      } else {
        openMenu(wrapper, button, rowsOf);
      }
    });
    // Once a menu is open, moving along the bar switches menus.
    button.addEventListener("pointerenter", () => {
      if (open && open.wrapper !== wrapper) {
        openMenu(wrapper, button, rowsOf);
      }
    });
    wrapper.append(button);
    bar.append(wrapper);
  }
  menuBar = bar;
  installClosingListeners();
  return bar;
}

// The name the start-up wiring uses.
export { buildMenuBar as createMenuBar };
