// The in-window menu bar. Placeholder: an empty bar that hosts the tab strip.

import { IDS } from "./dom.js";

export const TOOLS_MENU = [];

export function createMenuBar() {
  const bar = document.createElement("div");
  bar.id = IDS.menuBar;
  return bar;
}
