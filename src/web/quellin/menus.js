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
import { darkPagesOn, toggleDarkPages } from "./dark-pages.js";
import { IDS } from "./dom.js";
import { focusedElement, moveIndex, restoreFocus } from "./focus.js";
import { appVersion, host } from "./host.js";
import { pickAndOpen } from "./intake.js";
import { shortcutLabel } from "./keys.js";
import { openExternal } from "./links.js";
import { describeMenu, focusMenuRow, handleMenuKeydown } from "./menu-keys.js";
import { buildPopup, SEPARATOR } from "./popup.js";
import { recentMenuRows } from "./recent.js";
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

// The Tools rows that form pdf.js's three radio groups (cursor tool, scroll
// mode, spread mode).
const RADIO_ROWS = new Set([
  "cursorSelectTool",
  "cursorHandTool",
  "scrollPage",
  "scrollVertical",
  "scrollHorizontal",
  "scrollWrapped",
  "spreadNone",
  "spreadOdd",
  "spreadEven",
]);

export function fileMenuItems() {
  const hasDocument = Boolean(activeTab());
  return [
    { label: "Open…", shortcut: shortcutLabel("Ctrl+O"), action: () => pickAndOpen() },
    ...recentMenuRows(),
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
  const rows = TOOLS_MENU.map((entry) => {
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
      radio: RADIO_ROWS.has(id),
      action: () => button?.click(),
    };
  });
  return [
    ...rows,
    SEPARATOR,
    {
      label: "Dark Pages",
      shortcut: shortcutLabel("Ctrl+Shift+D"),
      enabled: loaded,
      checked: loaded && darkPagesOn(),
      action: () => toggleDarkPages(),
    },
  ];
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

// The header strip (menus and tab strip) and, inside it, the menu bar.
let menuBar = null;
let menus = null;
// Each menu button's wrapper and row function.
const entries = new Map();
// The open menu: { wrapper, button, popup }, or null.
let open = null;
let listenersInstalled = false;
// Where focus was before it entered the menu bar: it goes back there when
// the bar is left with Escape or F10, or a row is chosen from the keyboard.
let returnTarget = null;
// Alt pressed on its own (no other key or click before its release) moves
// focus into the menu bar, as in desktop applications.
let altAlone = false;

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
  const rows = rowsOf();
  const popup = buildPopup(rows, {
    checks: true,
    onChoose: (row) => {
      // Chosen from the keyboard (focus on the row), focus goes back to
      // where it was before the menu bar, so a dialog the action opens
      // returns it there too.
      const fromKeyboard = Boolean(open?.popup.contains(globalThis.document?.activeElement));
      closeMenu();
      if (fromKeyboard) {
        leaveMenuBar();
      }
      if (row.action) {
        runAction(row.action);
      }
    },
  });
  describeMenu(popup, rows, { labelledBy: button.id });
  popup.addEventListener("keydown", (event) => {
    handleMenuKeydown(event, popup, {
      close: () => {
        closeMenu();
        button.focus();
      },
      switchMenu: (step) => switchMenu(button, step, { focusRow: true }),
    });
  });
  wrapper.append(popup);
  wrapper.classList.add("qn-open");
  button.setAttribute("aria-expanded", "true");
  makeTabbable(button);
  open = { wrapper, button, popup };
}

const menuButtons = () => (menus ? [...menus.querySelectorAll(".qn-menu-btn")] : []);

// Only one menu button is in the Tab order: the last one used.
function makeTabbable(button) {
  for (const other of menuButtons()) {
    other.tabIndex = other === button ? 0 : -1;
  }
}

// Opens the menu of `button` and, for the keyboard, focuses its first (or
// last) row; with no row to choose, its button keeps focus.
function openFromKeyboard(button, { last = false } = {}) {
  const entry = entries.get(button);
  if (!entry) {
    return;
  }
  if (open?.button !== button) {
    openMenu(entry.wrapper, button, entry.rowsOf);
  }
  if (!focusMenuRow(open.popup, { last })) {
    button.focus();
  }
}

// Moves along the bar from `button` by `step` menus (wrapping), keeping a menu
// open when one is.
function switchMenu(button, step, { focusRow = false } = {}) {
  const buttons = menuButtons();
  const index = moveIndex(
    step < 0 ? "ArrowLeft" : "ArrowRight",
    buttons.indexOf(button),
    buttons.map(() => true),
    { orientation: "horizontal" },
  );
  const next = buttons[index];
  if (!next) {
    return;
  }
  makeTabbable(next);
  if (open || focusRow) {
    closeMenu();
    openFromKeyboard(next);
  } else {
    next.focus();
  }
}

// Leaves the menu bar: closes the menu and gives focus back to where it was
// before the bar took it.
export function leaveMenuBar() {
  closeMenu();
  const target = returnTarget;
  returnTarget = null;
  restoreFocus(target);
}

// Keys on a menu button: Left and Right move along the bar, Home and End to
// its ends, Down (or Up) opens the menu at its first (or last) row, Escape
// leaves the bar. Enter and Space click the button, which opens the menu.
function onBarKeydown(event) {
  const button = event.target;
  if (
    !button.classList?.contains("qn-menu-btn") ||
    event.ctrlKey ||
    event.altKey ||
    event.metaKey
  ) {
    return;
  }
  const buttons = menuButtons();
  let taken = true;
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    closeMenu();
    openFromKeyboard(button, { last: event.key === "ArrowUp" });
  } else if (event.key === "Escape" && !open) {
    leaveMenuBar();
  } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    switchMenu(button, event.key === "ArrowLeft" ? -1 : 1);
  } else if (event.key === "Home" || event.key === "End") {
    const next =
      buttons[
        moveIndex(
          event.key,
          -1,
          buttons.map(() => true),
        )
      ];
    makeTabbable(next);
    next.focus();
  } else {
    taken = false;
  }
  if (taken) {
    event.preventDefault();
    event.stopPropagation();
  }
}

// F10 opens the first menu at its first row; pressed again inside the bar it
// leaves the bar. Alt pressed and released alone moves focus onto the bar
// (or off it again).
function onWindowKeydown(event) {
  if (event.key !== "Alt") {
    altAlone = false;
  }
  if (event.key === "Alt") {
    altAlone = !event.ctrlKey && !event.shiftKey && !event.metaKey;
    return;
  }
  if (event.key !== "F10" || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  if (open || menus?.contains(globalThis.document.activeElement)) {
    leaveMenuBar();
    return;
  }
  returnTarget = focusedElement();
  const [first] = menuButtons();
  if (first) {
    makeTabbable(first);
    openFromKeyboard(first);
  }
}

function onWindowKeyup(event) {
  if (event.key !== "Alt" || !altAlone) {
    return;
  }
  altAlone = false;
  if (open || menus?.contains(globalThis.document.activeElement)) {
    leaveMenuBar();
    return;
  }
  returnTarget = focusedElement();
  const button = menuButtons().find((b) => b.tabIndex === 0) ?? menuButtons()[0];
  button?.focus();
}

// Closes the open menu, if any. Pop-ups are discarded, not hidden.
export function closeMenu() {
  if (!open) {
    return;
  }
  const { wrapper, button, popup } = open;
  open = null;
  // Focus inside the pop-up would fall to the page body with it.
  const focusWasInside = popup.contains(globalThis.document?.activeElement);
  popup.remove();
  wrapper.classList.remove("qn-open");
  button.setAttribute("aria-expanded", "false");
  if (focusWasInside) {
    button.focus();
  }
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
  // button, so keyboard users keep their place (a second Escape leaves the
  // bar).
  window.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !open) {
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      closeMenu();
    },
    true,
  );
  window.addEventListener("keydown", onWindowKeydown, true);
  window.addEventListener("keyup", onWindowKeyup, true);
  window.addEventListener("blur", () => {
    altAlone = false;
  });
  document.addEventListener("pointerdown", () => {
    altAlone = false;
  });
}

// The header strip: a `div` with the menu bar (role menubar) and, appended by
// the start-up, the tab strip. The tab list is a sibling of the menu bar,
// never inside it, so that the bar holds only its menus for assistive
// technology. The menu buttons are the bar's menu items; one of them is in
// the Tab order.
export function buildMenuBar() {
  const strip = document.createElement("div");
  strip.id = IDS.menuBar;
  const bar = document.createElement("div");
  bar.className = "qn-menubar";
  bar.setAttribute("role", "menubar");
  bar.setAttribute("aria-label", "Menu bar");
  bar.addEventListener("keydown", onBarKeydown);
  // Focus coming from outside the bar remembers where to go back to.
  bar.addEventListener("focusin", (event) => {
    const from = event.relatedTarget;
    if (from && !bar.contains(from)) {
      returnTarget = from;
    }
  });
  for (const [i, [name, rowsOf]] of MENUS.entries()) {
    const wrapper = document.createElement("div");
    wrapper.className = "qn-menu";
    wrapper.setAttribute("role", "none");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "qn-menu-btn";
    button.id = `qnMenu${name}`;
    button.textContent = name;
    button.tabIndex = i === 0 ? 0 : -1;
    button.setAttribute("role", "menuitem");
    button.setAttribute("aria-haspopup", "menu");
    button.setAttribute("aria-expanded", "false");
    button.addEventListener("click", (event) => {
      if (open?.wrapper === wrapper) {
        closeMenu();
      } else {
        openMenu(wrapper, button, rowsOf);
        // Enter or Space on the button (a click without a pointer) goes on
        // into the menu.
        if (event.detail === 0 && !focusMenuRow(open.popup)) {
          button.focus();
        }
      }
    });
    // Once a menu is open, moving along the bar switches menus.
    button.addEventListener("pointerenter", () => {
      if (open && open.wrapper !== wrapper) {
        openMenu(wrapper, button, rowsOf);
      }
    });
    entries.set(button, { wrapper, rowsOf });
    wrapper.append(button);
    bar.append(wrapper);
  }
  strip.append(bar);
  menuBar = strip;
  menus = bar;
  installClosingListeners();
  return strip;
}

// The name the start-up wiring uses.
export { buildMenuBar as createMenuBar };
