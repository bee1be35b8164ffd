// Recently opened documents, the desktop's way: the host adds every file a
// tab opens to the desktop's recently-used list (so the file chooser and the
// shell see it too) and reads this app's entries back. Nothing is stored
// here. The empty state lists them, and so does File > Open Recent.

import { host } from "./host.js";
import { openPaths, tabs } from "./tabs.js";

export const RECENT_LIST_ID = "quellinRecent";

let recent = [];
let lastKey = null;
let refreshTimer = null;
const listeners = [];

export function recentFiles() {
  return recent;
}

export function onRecentChange(listener) {
  listeners.push(listener);
}

export async function refreshRecent() {
  try {
    const list = await host.call("bridge/recent_files");
    recent = Array.isArray(list)
      ? list.filter((f) => typeof f?.path === "string" && typeof f?.name === "string")
      : [];
  } catch {
    recent = [];
  }
  for (const listener of listeners) {
    listener(recent);
  }
  return recent;
}

// Opens a document of the list. The host grants it as chosen by the user
// (it may lie in a hidden folder) when it is on the desktop's list.
export async function openRecent(path) {
  try {
    await host.call("bridge/choose_recent", { path });
  } catch {
    // Opened all the same; the scope decides.
  }
  return openPaths([path]);
}

// The list for the empty state: a button per document, its name and folder.
export function renderRecentList(container) {
  const list = document.createElement("ul");
  list.id = RECENT_LIST_ID;
  list.setAttribute("aria-label", "Recent documents");
  for (const file of recent) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.title = file.path;
    const name = document.createElement("span");
    name.className = "qn-recent-name";
    name.textContent = file.name;
    const folder = document.createElement("span");
    folder.className = "qn-recent-folder";
    folder.textContent = file.folder ?? "";
    button.append(name, folder);
    button.addEventListener("click", () => openRecent(file.path));
    item.append(button);
    list.append(item);
  }
  const heading = document.createElement("div");
  heading.className = "qn-recent-heading";
  heading.textContent = "Recent";
  heading.hidden = recent.length === 0;
  list.hidden = recent.length === 0;
  container.replaceChildren(heading, list);
}

// File menu rows: "Open Recent" and the documents under it.
export function recentMenuRows() {
  const rows = [{ label: "Open Recent", enabled: false }];
  for (const file of recent) {
    rows.push({ label: `    ${file.name}`, title: file.path, action: () => openRecent(file.path) });
  }
  return rows;
}

// The list changes when a tab opens a file: it is read again shortly after
// the tab list changes (the host adds the file when it learns of the tab).
// When the last tab closes it is read at once, since the empty state shows it
// and a file removed meanwhile must drop out of it.
export function refreshOnTabChange() {
  const key = JSON.stringify(tabs.map((tab) => tab.path));
  if (key === lastKey) {
    return;
  }
  lastKey = key;
  clearTimeout(refreshTimer);
  refreshTimer = null;
  if (tabs.length === 0) {
    refreshRecent();
    return;
  }
  refreshTimer = setTimeout(() => {
    refreshTimer = null;
    refreshRecent();
  }, 200);
}
