// The tab strip in the header strip and the empty state over the viewer.
// The strip has no state of its own: it is rebuilt from the tab model on
// every render.

import { $, IDS } from "./dom.js";
import { pickAndOpen } from "./intake.js";
import { shortcutLabel } from "./keys.js";
import { goneText } from "./live.js";
import { onRecentChange, renderRecentList } from "./recent.js";
import { activateTab, activeTabId, closeTab, tabs } from "./tabs.js";

const DIRTY_SUFFIX = " (unsaved bookmark changes)";

// The tab strip, appended to the menu bar so that menus and tabs share one
// row.
export function createTabBar() {
  const bar = document.createElement("div");
  bar.id = IDS.tabBar;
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

function tabElement(tab, activeId) {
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
  element.addEventListener("click", () => activateTab(tab.id));
  element.addEventListener("auxclick", (event) => {
    if (event.button === 1) {
      closeTab(tab.id);
    }
  });
  const name = document.createElement("span");
  name.className = "qn-tab-name";
  name.textContent = tab.name;
  const close = document.createElement("button");
  close.type = "button";
  close.className = "qn-tab-close";
  close.textContent = "×";
  close.setAttribute("aria-label", `Close ${tab.name}`);
  close.addEventListener("click", (event) => {
    // Closing must not activate the tab first.
    event.stopPropagation();
    closeTab(tab.id);
  });
  element.append(name, close);
  return element;
}

export function renderTabBar() {
  const bar = $(IDS.tabBar);
  if (!bar) {
    return;
  }
  const activeId = activeTabId;
  const add = document.createElement("button");
  add.type = "button";
  add.className = "qn-tab-add";
  add.textContent = "+";
  add.title = `Open PDF (${shortcutLabel("Ctrl+O")})`;
  add.setAttribute("aria-label", "Open PDF");
  add.addEventListener("click", () => pickAndOpen());
  bar.replaceChildren(...tabs.map((tab) => tabElement(tab, activeId)), add);
}
