// The page's keyboard shortcuts, taken in the capture phase on `window` so
// they are seen before any element of the page and before pdf.js's own key
// handling, which would otherwise save without a preset target on Ctrl+S and
// click its hidden HTML file input on Ctrl+O.

import { addBookmark } from "./bookmarks.js";
import { toggleDarkPages } from "./dark-pages.js";
import { showFindAll } from "./find-all.js";
import { pickAndOpen } from "./intake.js";
import { goBack, goForward } from "./link-preview.js";
import { saveActiveTab, saveActiveTabAs } from "./save.js";
import { activeTab, closeTab, cycleTab, findTab } from "./tabs.js";

export const isMac = Boolean(globalThis.navigator?.platform?.startsWith("Mac"));

const TEXT_FIELDS = 'input, textarea, select, [contenteditable="true"]';

// Ctrl or Cmd is accepted on every system; the labels differ only in display.
const command = (e) => e.ctrlKey || e.metaKey;
// Letters are compared on the character the key produces in the current
// layout, lower-cased, so Shift and Caps Lock do not change the letter.
const letter = (e) => (typeof e.key === "string" ? e.key.toLowerCase() : "");
// WebKitGTK reports Shift+Tab (the ISO_Left_Tab key symbol) with the key value
// "Unidentified"; its physical code still says Tab.
const tab = (e) => e.key === "Tab" || (e.key === "Unidentified" && e.code === "Tab");
const plain = (e, key) => command(e) && letter(e) === key && !e.shiftKey && !e.altKey;
const shifted = (e, key) => command(e) && letter(e) === key && e.shiftKey && !e.altKey;
const altArrow = (e, key) => e.altKey && !command(e) && !e.shiftKey && e.key === key;

// Tried in order; the first match wins.
export const KEY_ROWS = [
  { keys: "Ctrl+O", matches: (e) => plain(e, "o"), action: () => pickAndOpen() },
  {
    keys: "Ctrl+B",
    matches: (e) => plain(e, "b"),
    // Inside a text field the key belongs to the field.
    notInTextField: true,
    action: () => addBookmark(),
  },
  {
    keys: "Ctrl+W",
    matches: (e) => plain(e, "w"),
    action: (e) => {
      const tab = tabUnderFocus(e.target) ?? activeTab();
      return tab ? closeTab(tab.id) : undefined;
    },
  },
  { keys: "Ctrl+S", matches: (e) => plain(e, "s"), action: () => saveActiveTab() },
  {
    keys: "Ctrl+Shift+S",
    matches: (e) => shifted(e, "s"),
    action: () => saveActiveTabAs(),
  },
  // pdf.js leaves Ctrl+Shift+F alone (its Ctrl+F ignores Shift).
  { keys: "Ctrl+Shift+F", matches: (e) => shifted(e, "f"), action: () => showFindAll() },
  { keys: "Ctrl+Shift+D", matches: (e) => shifted(e, "d"), action: () => toggleDarkPages() },
  // Back and forward through the places links took the reader; in a text
  // field the keys stay with the field.
  {
    keys: "Alt+Left",
    matches: (e) => altArrow(e, "ArrowLeft"),
    notInTextField: true,
    action: () => goBack(),
  },
  {
    keys: "Alt+Right",
    matches: (e) => altArrow(e, "ArrowRight"),
    notInTextField: true,
    action: () => goForward(),
  },
  {
    // Only the Control key: Cmd+Tab belongs to the system on a Mac.
    keys: "Ctrl+Tab",
    matches: (e) => e.ctrlKey && tab(e) && !e.altKey,
    action: (e) => cycleTab(e.shiftKey ? -1 : 1),
  },
];

// The tab whose entry in the tab strip holds focus, or null: Ctrl+W there
// closes that tab rather than the active one.
function tabUnderFocus(target) {
  const entry = target?.closest?.("[data-tab-id]");
  return entry ? findTab(Number(entry.getAttribute("data-tab-id"))) : null;
}

function inTextField(target) {
  return Boolean(target?.closest?.(TEXT_FIELDS));
}

export function handleKeydown(event) {
  for (const row of KEY_ROWS) {
    if (!row.matches(event)) {
      continue;
    }
    if (row.notInTextField && inTextField(event.target)) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    Promise.resolve()
      .then(() => row.action(event))
      .catch((err) => console.error(`Quellin PDF: ${row.keys} failed`, err));
    return;
  }
}

export function installKeyboard(target = globalThis.window) {
  target.addEventListener("keydown", handleKeydown, true);
}

// A shortcut written as "Ctrl+…" in the form shown on this system: "⌘…" and
// "⇧⌘…" on a Mac, unchanged elsewhere. Display only.
export function shortcutLabel(text, mac = isMac) {
  if (!mac) {
    return text;
  }
  return text.replaceAll("Ctrl+Shift+", "\u21e7\u2318").replaceAll("Ctrl+", "\u2318");
}
