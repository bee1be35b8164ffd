// Documents reach the page as native paths only, from four sources that all
// end in `openPaths`: the native Open dialog, the host's `open-file` event
// (second launches, the desktop's open requests), native drops, and the files
// that arrived before the page was ready. An HTML file picker or browser drop
// never opens anything: a file's path is needed to reread and overwrite it.

import { $, IDS } from "./dom.js";
import { host } from "./host.js";
import { dropInsertionPoint, insertFiles } from "./page-rebuild.js";
import { activeTab, openPaths } from "./tabs.js";
import { viewerApp } from "./viewer.js";

export const OPEN_DIALOG_OPTIONS = Object.freeze({
  multiple: true,
  directory: false,
  filters: [{ name: "PDF", extensions: ["pdf"] }],
});

// Shows the native Open dialog and opens what was chosen. A cancelled or
// failing dialog opens nothing and reports nothing.
export async function pickAndOpen() {
  let chosen;
  try {
    chosen = await host.openFileDialog({
      ...OPEN_DIALOG_OPTIONS,
      filters: [...OPEN_DIALOG_OPTIONS.filters],
    });
  } catch {
    return;
  }
  if (!chosen) {
    return;
  }
  await openPaths(Array.isArray(chosen) ? chosen : [chosen]);
}

export function installOpenFileListener() {
  return Promise.resolve()
    .then(() => host.subscribe("open-file", (event) => openPaths(event?.payload)))
    .catch((err) => console.error("Quellin PDF: failed to subscribe to open-file", err));
}

// What a drop of `paths` at window point `position` does: PDF files dropped
// onto the Pages panel of an open document are inserted there; anywhere else
// they open as tabs.
export function onDrop(paths, position) {
  const pdfs = (Array.isArray(paths) ? paths : []).filter(
    (p) => typeof p === "string" && p.toLowerCase().endsWith(".pdf"),
  );
  const app = viewerApp();
  const x = Number(position?.x);
  const y = Number(position?.y);
  if (pdfs.length > 0 && activeTab() && app?.pdfDocument && Number.isFinite(x + y)) {
    const after = dropInsertionPoint(x, y, app);
    if (after !== null) {
      return insertFiles(pdfs, after);
    }
  }
  return openPaths(paths);
}

// Only the drop itself acts; enter, over and leave draw nothing.
export function installDropHandler() {
  return Promise.resolve()
    .then(() =>
      host.onFileDrop((event) => {
        const payload = event?.payload;
        if (payload?.type === "drop") {
          onDrop(payload.paths, payload.position);
        }
      }),
    )
    .catch((err) => console.error("Quellin PDF: failed to install the drop handler", err));
}

// Opens the files the host received before the page was ready. Called once;
// a failure is ignored.
export function drainPendingFiles() {
  return Promise.resolve()
    .then(() => host.call("pending_files"))
    .then(
      (paths) => openPaths(paths),
      () => {},
    );
}

// pdf.js's Open buttons click a hidden HTML file input, which yields no path.
// They run the native dialog instead; the capture listener runs before the
// viewer's own click handling and stops it.
export function overrideOpenButtons() {
  for (const id of [IDS.openFile, IDS.secondaryOpenFile]) {
    const button = $(id);
    if (!button) {
      continue;
    }
    button.addEventListener(
      "click",
      (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
        // The secondary menu closes after a choice, as it does for its other items.
        try {
          viewerApp()?.secondaryToolbar?.close();
        } catch {
          // The menu stays open; the dialog still shows.
        }
        pickAndOpen();
      },
      true,
    );
  }
}
