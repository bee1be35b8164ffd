// The tab strip and the empty state, in a plain form: one button per tab
// (click to activate, × to close, the active one marked) and a message with an
// Open button while no tab is open. The application's styled strip replaces it.

import { $, IDS } from "./dom.js";
import { pickAndOpen } from "./intake.js";
import { activateTab, activeTabId, closeTab, tabs } from "./tabs.js";

export function createTabBar() {
  const bar = document.createElement("div");
  bar.id = IDS.tabBar;
  bar.setAttribute("role", "tablist");
  return bar;
}

export function createEmptyState() {
  const box = document.createElement("div");
  box.id = IDS.emptyState;
  const text = document.createElement("p");
  text.textContent = "Open a PDF to start.";
  const button = document.createElement("button");
  button.type = "button";
  button.className = "qn-empty-open";
  button.textContent = "Open\u2026";
  button.addEventListener("click", () => pickAndOpen());
  box.append(text, button);
  return box;
}

function tabElement(tab) {
  const el = document.createElement("div");
  el.className = "qn-tab";
  el.setAttribute("role", "tab");
  el.dataset.tabId = String(tab.id);
  const active = tab.id === activeTabId;
  el.classList.toggle("qn-active", active);
  el.setAttribute("aria-selected", String(active));
  el.title = tab.path;

  const label = document.createElement("span");
  label.className = "qn-tab-label";
  // File names are text, never markup.
  label.textContent = `${tab.bookmarksDirty ? "* " : ""}${tab.name}`;

  const close = document.createElement("button");
  close.type = "button";
  close.className = "qn-tab-close";
  close.textContent = "\u00d7";
  close.setAttribute("aria-label", `Close ${tab.name}`);
  close.addEventListener("click", (event) => {
    event.stopPropagation();
    closeTab(tab.id);
  });

  el.addEventListener("click", () => activateTab(tab.id));
  el.append(label, close);
  return el;
}

export function renderTabBar() {
  const bar = $(IDS.tabBar);
  if (!bar) {
    return;
  }
  bar.replaceChildren(...tabs.map(tabElement));
}
