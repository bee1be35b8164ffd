// Recovery after the web process dies. Every PDF is parsed in the web process,
// so a hostile or broken file, or the system running short of memory, can end
// it; the host then loads the viewer again in the same window. The page's own
// memory is gone with the process, but the web view keeps session storage
// outside it, so the tab list written there brings the tabs back from their
// files. Edits that were only in memory are lost; the user is told once.

import { host } from "./host.js";
import { showMessage } from "./messages.js";
import { activateTab, activeTab, normPath, onChrome, openPaths, tabs } from "./tabs.js";
import { mark } from "./timing.js";
import { hasDocumentEdits, unsavedSummary } from "./unsaved.js";

const STORAGE_KEY = "quellin.session";
// A second loss this soon after a recovery means the reopened document most
// likely ends the web process itself; reopening it again would loop.
const CRASH_LOOP_MS = 30000;
// How often the unsaved state of the active document is looked at: its edits
// arrive from inside pdf.js without an event of ours.
const POLL_MS = 1000;

let lastWritten = null;
let restoredAt = 0;

function storage() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

// The tab list as the session would be restored: paths in strip order, the
// active one, and the names of tabs holding unsaved work. A document that
// lived only in memory (an opened attachment) has no file to come back from.
export function sessionState() {
  const active = activeTab();
  return {
    paths: tabs.filter((tab) => !tab.data).map((tab) => tab.path),
    active: active && !active.data ? active.path : null,
    unsaved: tabs.filter((tab) => unsavedSummary(tab, active) !== null).map((tab) => tab.name),
    restoredAt,
  };
}

function writeState() {
  const text = JSON.stringify(sessionState());
  if (text === lastWritten) {
    return;
  }
  lastWritten = text;
  try {
    storage()?.setItem(STORAGE_KEY, text);
  } catch {
    // Without storage there is nothing to restore; the viewer still works.
  }
}

function readState() {
  try {
    const state = JSON.parse(storage()?.getItem(STORAGE_KEY) ?? "null");
    if (state && Array.isArray(state.paths) && state.paths.every((p) => typeof p === "string")) {
      return state;
    }
  } catch {
    // A damaged entry restores nothing.
  }
  return null;
}

// The text of the one message after a recovery, or null when nothing was lost
// and nothing was left closed.
export function recoveryMessage(state, reopened) {
  const unsaved = Array.isArray(state.unsaved) ? state.unsaved : [];
  if (!reopened) {
    return (
      "The viewer stopped again right after it was restarted, so your files were not opened again." +
      (unsaved.length > 0 ? `\n\nUnsaved changes were lost in: ${unsaved.join(", ")}.` : "")
    );
  }
  if (unsaved.length === 0) {
    return null;
  }
  return (
    "The viewer stopped unexpectedly and was restarted; your files were opened again." +
    `\n\nUnsaved changes were lost in: ${unsaved.join(", ")}.`
  );
}

// The files the window was launched with, as the host listed them for this
// load (`__quellinLaunchFiles`), or null.
function launchFiles(scope) {
  const list = scope?.__quellinLaunchFiles;
  return Array.isArray(list) && list.every((p) => typeof p === "string") ? list : null;
}

// `paths` without one occurrence of each of `taken`.
function withoutEach(paths, taken) {
  const left = [...taken];
  return paths.filter((p) => {
    const i = left.indexOf(p);
    if (i < 0) {
      return true;
    }
    left.splice(i, 1);
    return false;
  });
}

async function pendingFiles() {
  try {
    const pending = await host.call("pending_files");
    return Array.isArray(pending) ? pending : [];
  } catch {
    // Pending files are best effort, as in the plain drain.
    return [];
  }
}

// Opens the tabs of the session that ended with the web process (in their
// order, the active one active again), then whatever the host queued since.
// On a normal start there is no such session and this is the plain drain of
// pending files; the files the window was launched with, when the host listed
// them for the page, are opened at once, without waiting for its answer.
export async function restoreSessionThenDrain(now = Date.now(), scope = globalThis.window) {
  const state = readState();
  const nothingToRestore =
    !state || (state.paths.length === 0 && (state.unsaved ?? []).length === 0);
  const launch = nothingToRestore ? launchFiles(scope) : null;
  if (launch) {
    mark("launch-files");
    startTracking();
    const opening = openPaths(launch);
    // The queue still holds the listed files, and whatever came after them.
    const later = withoutEach(await pendingFiles(), launch);
    return later.length > 0 ? openPaths(later) : opening;
  }
  const pendingPaths = await pendingFiles();
  mark("launch-files");
  if (nothingToRestore) {
    startTracking();
    return openPaths(pendingPaths);
  }

  const reopen = !(state.restoredAt > 0 && now - state.restoredAt < CRASH_LOOP_MS);
  restoredAt = now;
  const known = new Set(state.paths.map(normPath));
  const fresh = pendingPaths.filter((p) => typeof p === "string" && !known.has(normPath(p)));
  const message = recoveryMessage(state, reopen);
  if (reopen) {
    await openPaths([...state.paths, ...fresh]);
    const active =
      fresh.length === 0 && state.active
        ? tabs.find((t) => normPath(t.path) === normPath(state.active))
        : null;
    if (active) {
      await activateTab(active.id, { internal: true });
    }
  } else {
    await openPaths(fresh);
  }
  startTracking();
  if (message) {
    await showMessage(message, "warning");
  }
}

function startTracking() {
  writeState();
  onChrome(writeState);
  let hadEdits = false;
  const timer = setInterval(() => {
    const edits = hasDocumentEdits();
    if (edits !== hadEdits) {
      hadEdits = edits;
      writeState();
    }
  }, POLL_MS);
  // Node (the unit tests) would otherwise wait for the timer forever.
  timer?.unref?.();
}
