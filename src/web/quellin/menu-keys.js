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
    // The menu closes and gives focus back to where it came from; Tab then
    // goes on from there, as it would had the menu not been open.
    close("tab");
    return true;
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

// Gives a built pop-up its roles and names for assistive technology: rows of
// a radio group (`radio: true`) are menuitemradio with their checked state,
// separators are separators, the check mark and the shortcut text are left
// out of the row's name (the shortcut is named by aria-keyshortcuts
// instead), and the menu is labelled by the element with the id `labelledBy`.
export function describeMenu(popup, rows, { labelledBy = null } = {}) {
  if (labelledBy) {
    popup.setAttribute("aria-labelledby", labelledBy);
  }
  const items = rows.filter((row) => row.type !== "separator");
  menuRows(popup).forEach((element, i) => {
    const row = items[i] ?? {};
    if (row.radio) {
      element.setAttribute("role", "menuitemradio");
      element.setAttribute("aria-checked", String(row.checked === true));
    }
    const shortcut = ariaKeyShortcut(row.shortcut);
    if (shortcut) {
      element.setAttribute("aria-keyshortcuts", shortcut);
    }
    for (const part of element.children) {
      if (!part.classList.contains("qn-menu-label")) {
        part.setAttribute("aria-hidden", "true");
      }
    }
  });
  for (const separator of popup.children) {
    if (separator.classList.contains("qn-menu-sep")) {
      separator.setAttribute("role", "separator");
    }
  }
}
