// The tab strip in the header strip and the empty state over the viewer.
// The strip has no state of its own: it is rebuilt from the tab model on
// every render.
//
// For assistive technology and the keyboard the strip is a tab list: the
// name inside each tab is the `tab` (a tab's children are presentational, so
// the close button beside it stays a button of its own). One tab is in the
// Tab order at a time; the arrow keys, Home and End move between tabs, Enter
// or Space switches to the focused tab, and Delete closes it. Focus inside
// the strip survives a render: it stays on the same tab, or moves to the
// active tab when its own tab has gone.

import { $, IDS } from "./dom.js";
import { moveIndex } from "./focus.js";
import { pickAndOpen } from "./intake.js";
import { shortcutLabel } from "./keys.js";
import { goneText } from "./live.js";
import { onRecentChange, renderRecentList } from "./recent.js";
import { activateTab, activeTabId, closeTab, tabs } from "./tabs.js";

const DIRTY_SUFFIX = " (unsaved bookmark changes)";
const DIRTY_NAME_SUFFIX = ", unsaved changes";

// The tab strip, appended to the menu bar so that menus and tabs share one
// row.
export function createTabBar() {
  const bar = document.createElement("div");
  bar.id = IDS.tabBar;
  bar.setAttribute("role", "tablist");
  bar.setAttribute("aria-label", "Open documents");
  bar.setAttribute("aria-orientation", "horizontal");
  bar.addEventListener("keydown", onStripKeydown);
  return bar;
}

// The branded placeholder shown while no tab exists. It takes no pointer
// events, so drops and clicks reach the viewer beneath it.
export function createEmptyState() {
  const state = document.createElement("div");
  state.id = IDS.emptyState;
  const icon = document.createElement("img");
  icon.src = "../brand/icon.png";
  icon.alt = "";
  // Decoded with the page's paint: decoded asynchronously, the icon could
  // stay unpainted until some later repaint of its area.
  icon.decoding = "sync";
  const title = document.createElement("div");
  title.className = "qn-title";
  title.textContent = "Quellin PDF";
  const hint = document.createElement("div");
  hint.className = "qn-hint";
  hint.textContent = `Drop a PDF here, or press ${shortcutLabel("Ctrl+O")} to open`;
  const recent = document.createElement("div");
  recent.className = "qn-recent";
  renderRecentList(recent);
  onRecentChange(() => renderRecentList(recent));
  state.append(icon, title, hint, recent);
  return state;
}

// The accessible name of a tab: its file name, and the unsaved mark in words.
export function tabAccessibleName(tab) {
  return tab.bookmarksDirty ? tab.name + DIRTY_NAME_SUFFIX : tab.name;
}

// The id of the tab whose strip entry holds `element`, or null.
export function tabIdOf(element) {
  for (let node = element; node?.nodeType === 1; node = node.parentNode) {
    if (node.hasAttribute("data-tab-id")) {
      return Number(node.getAttribute("data-tab-id"));
    }
  }
  return null;
}

// What of the strip holds focus: { id, part } with part "tab", "close" or
// "add", or null when focus is elsewhere.
function focusInStrip(bar) {
  const active = globalThis.document?.activeElement;
  if (!active || !bar.contains(active)) {
    return null;
  }
  if (active.classList.contains("qn-tab-add")) {
    return { id: null, part: "add" };
  }
  const part = active.classList.contains("qn-tab-close") ? "close" : "tab";
  return { id: tabIdOf(active), part };
}

function tabElement(tab, activeId, tabbable) {
  const element = document.createElement("div");
  element.setAttribute("data-tab-id", String(tab.id));
  element.className =
    "qn-tab" +
    (tab.id === activeId ? " qn-active" : "") +
    (tab.bookmarksDirty ? " qn-dirty" : "") +
    (tab.gone ? " qn-gone" : "") +
    (tab.busy ? " qn-busy" : "");
  if (tab.busy) {
    element.setAttribute("aria-busy", "true");
  }
  element.title = tab.gone
    ? goneText(tab)
    : tab.bookmarksDirty
      ? tab.path + DIRTY_SUFFIX
      : tab.path;
  element.setAttribute("role", "presentation");
  element.addEventListener("click", () => activateTab(tab.id));
  element.addEventListener("auxclick", (event) => {
    if (event.button === 1) {
      closeTab(tab.id);
    }
  });
  const name = document.createElement("span");
  name.className = "qn-tab-name";
  name.textContent = tab.name;
  name.setAttribute("role", "tab");
  name.setAttribute("aria-selected", String(tab.id === activeId));
  name.setAttribute("aria-label", tabAccessibleName(tab));
  name.setAttribute("aria-keyshortcuts", "Delete");
  name.tabIndex = tabbable ? 0 : -1;
  const close = document.createElement("button");
  close.type = "button";
  close.className = "qn-tab-close";
  close.textContent = "×";
  close.setAttribute("aria-label", `Close ${tab.name}`);
  close.tabIndex = tabbable ? 0 : -1;
  close.addEventListener("click", (event) => {
    // Closing must not activate the tab first.
    event.stopPropagation();
    closeTab(tab.id);
  });
  element.append(name, close);
  return element;
}

function tabNames(bar) {
  return [...bar.querySelectorAll(".qn-tab-name")];
}

// Makes the tab `id` the one in the Tab order and focuses it.
function focusTab(bar, id) {
  for (const name of tabNames(bar)) {
    const tabbable = tabIdOf(name) === id;
    name.tabIndex = tabbable ? 0 : -1;
    const close = name.parentElement?.querySelector(".qn-tab-close");
    if (close) {
      close.tabIndex = tabbable ? 0 : -1;
    }
    if (tabbable) {
      name.focus();
    }
  }
}

function onStripKeydown(event) {
  const bar = event.currentTarget;
  const id = tabIdOf(event.target);
  if (id === null || event.altKey || event.ctrlKey || event.metaKey) {
    return;
  }
  const onName = event.target.classList.contains("qn-tab-name");
  if (event.key === "Delete") {
    event.preventDefault();
    closeTab(id);
    return;
  }
  if (!onName) {
    return;
  }
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    activateTab(id);
    return;
  }
  const names = tabNames(bar);
  const current = names.findIndex((name) => tabIdOf(name) === id);
  const next = moveIndex(
    event.key,
    current,
    names.map(() => true),
    { orientation: "horizontal" },
  );
  if (next >= 0) {
    event.preventDefault();
    focusTab(bar, tabIdOf(names[next]));
  }
}

export function renderTabBar() {
  const bar = $(IDS.tabBar);
  if (!bar) {
    return;
  }
  const activeId = activeTabId;
  const focus = focusInStrip(bar);
  // The tab in the Tab order: the focused one while it exists, else the
  // active one, else the first.
  const kept = Boolean(focus) && tabs.some((tab) => tab.id === focus.id);
  const tabbableId = kept ? focus.id : (tabs.find((t) => t.id === activeId) ?? tabs[0])?.id;
  const add = document.createElement("button");
  add.type = "button";
  add.className = "qn-tab-add";
  add.textContent = "+";
  add.title = `Open PDF (${shortcutLabel("Ctrl+O")})`;
  add.setAttribute("aria-label", "Open PDF");
  add.setAttribute("aria-keyshortcuts", "Control+O");
  add.addEventListener("click", () => pickAndOpen());
  bar.replaceChildren(...tabs.map((tab) => tabElement(tab, activeId, tab.id === tabbableId)), add);
  if (!focus) {
    return;
  }
  // The element that had focus is gone with the old children.
  const entry = [...bar.children].find((child) => child !== add && tabIdOf(child) === tabbableId);
  if (focus.part === "add" || !entry) {
    add.focus();
  } else if (focus.part === "close" && kept) {
    entry.querySelector(".qn-tab-close").focus();
  } else {
    entry.querySelector(".qn-tab-name").focus();
  }
}
