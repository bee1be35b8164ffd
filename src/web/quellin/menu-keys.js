// The keyboard inside an open pop-up menu, shared by the menu bar's menus and
// the Pages panel's context menu, following the WAI-ARIA menu pattern: the
// arrow keys, Home and End move between the rows that can be chosen, a typed
// letter jumps to the next row that begins with it, Enter or Space chooses
// (the rows are buttons), Escape backs out and Tab leaves the menu.

import { indexByLetter, moveIndex } from "./focus.js";

const ROW_CLASS = "qn-menu-item";

export function menuRows(popup) {
  return [...popup.children].filter((child) => child.classList.contains(ROW_CLASS));
}

const usable = (rows) => rows.map((row) => !row.disabled);

// Focuses the first (or, with `last`, the last) row that can be chosen.
// Returns the row, or null when none can.
export function focusMenuRow(popup, { last = false } = {}) {
  const rows = menuRows(popup);
  const index = moveIndex(last ? "End" : "Home", -1, usable(rows));
  if (index < 0) {
    return null;
  }
  rows[index].focus();
  return rows[index];
}

// Handles a key pressed inside the pop-up. `close(reason)` closes the menu
// ("escape" or "tab"), `switchMenu(step)` moves to the menu left (-1) or right
// (+1) of this one, where there is a bar of menus. Returns whether the key
// was taken.
export function handleMenuKeydown(event, popup, { close, switchMenu = null }) {
  if (event.ctrlKey || event.altKey || event.metaKey) {
    return false;
  }
  const rows = menuRows(popup);
  const current = rows.indexOf(globalThis.document?.activeElement);
  let taken = true;
  if (event.key === "Escape") {
    close("escape");
  } else if (event.key === "Tab" || (event.key === "Unidentified" && event.code === "Tab")) {
    close("tab");
  } else if (switchMenu && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
    switchMenu(event.key === "ArrowLeft" ? -1 : 1);
  } else {
    let next = moveIndex(event.key, current, usable(rows));
    if (next < 0 && !event.shiftKey) {
      const labels = rows.map((row) => row.querySelector(".qn-menu-label")?.textContent ?? "");
      next = indexByLetter(event.key, current, labels, usable(rows));
    }
    if (next >= 0) {
      rows[next].focus();
    } else {
      taken = false;
    }
  }
  if (taken) {
    event.preventDefault();
    event.stopPropagation();
  }
  return taken;
}

// A shortcut text as the menus show it ("Ctrl+Shift+S", "⇧⌘S", "Del") in
// the form of the aria-keyshortcuts attribute ("Control+Shift+S",
// "Shift+Meta+S", "Delete"), or null when it names no key.
export function ariaKeyShortcut(text) {
  if (typeof text !== "string" || text === "") {
    return null;
  }
  const mac = /^([⇧⌘]+)(.+)$/u.exec(text);
  if (mac) {
    const modifiers = [...mac[1]].map((c) => (c === "⇧" ? "Shift" : "Meta"));
    return [...modifiers, mac[2]].join("+");
  }
  return text
    .split("+")
    .map((part) => ({ Ctrl: "Control", Del: "Delete" })[part] ?? part)
    .join("+");
}
