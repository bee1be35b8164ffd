// The window-close guard: before the window closes with unsaved work in any
// tab, the user is asked. It sits above the tab manager and the unsaved-work
// module and uses both.

import { host } from "./host.js";
import { activeTab, tabs } from "./tabs.js";
import { confirmDiscard, unsavedSummary } from "./unsaved.js";

// The question asked before the window closes, or null when nothing is
// unsaved.
export function closeWindowQuestion() {
  const active = activeTab();
  const dirty = tabs
    .map((tab) => [tab, unsavedSummary(tab, active)])
    .filter(([, summary]) => summary);
  if (dirty.length === 0) {
    return null;
  }
  if (dirty.length === 1) {
    return `"${dirty[0][0].name}" has ${dirty[0][1]} that were not saved into the PDF. Close anyway?`;
  }
  return `${dirty.length} open PDFs have changes that were not saved. Close anyway?`;
}

// The window's close request: with unsaved work the close is cancelled at
// once (before any wait, so the host never closes under an open question)
// and the window is destroyed only when the user agrees.
export async function onCloseRequested(event) {
  const question = closeWindowQuestion();
  if (!question) {
    return;
  }
  event.preventDefault();
  if (await confirmDiscard(question)) {
    try {
      await host.destroyWindow();
    } catch (err) {
      console.error("Quellin PDF: failed to close the window", err);
    }
  }
}

export function installCloseGuard() {
  return Promise.resolve()
    .then(() => host.onCloseRequested(onCloseRequested))
    .catch((err) => console.error("Quellin PDF: failed to install the close guard", err));
}
