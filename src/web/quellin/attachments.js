// Files embedded in a document (the attachment sidebar, file attachment
// annotations). pdf.js would open a PDF attachment in a new browser window
// and hand anything else to a browser download; neither exists here. A PDF
// attachment opens in a tab of its own, which Save treats as new (it asks
// where to write), and any other attachment is written where the user picks
// in the Save dialog. Nothing embedded is ever run or handed to another
// program.

import { host } from "./host.js";
import { reportError } from "./messages.js";
import { baseName, openDataTab, updateChrome } from "./tabs.js";

function isPdfName(name) {
  return /\.pdf$/i.test(name);
}

function asBytes(content) {
  return content instanceof Uint8Array ? content : new Uint8Array(content);
}

// The file name an attachment is offered under: its own last component, or
// "attachment" when it has none.
export function attachmentName(filename) {
  const name = baseName(String(filename ?? "")).trim();
  return name || "attachment";
}

export async function saveAttachment(content, filename) {
  const name = attachmentName(filename);
  let target;
  try {
    target = await host.saveFileDialog({ defaultPath: name });
  } catch {
    return false;
  }
  if (!target) {
    return false;
  }
  try {
    await host.call("save_pdf", asBytes(content).slice(), {
      headers: { "x-save-path": encodeURIComponent(target) },
    });
    return true;
  } catch (err) {
    await reportError(`Couldn't save ${name}.`, err, { log: "attachment save failed" });
    return false;
  }
}

export function openAttachment(content, filename) {
  const name = attachmentName(filename);
  if (isPdfName(name)) {
    return openDataTab(name, asBytes(content).slice());
  }
  return saveAttachment(content, filename);
}

// After Save As has written a document that lived only in memory, its tab
// becomes that file's tab.
export function adoptSavedFile(tab, target) {
  if (!tab?.data) {
    return;
  }
  delete tab.data;
  tab.path = target;
  tab.name = baseName(target);
  updateChrome();
}

// pdf.js's attachment viewer and file attachment annotations both go through
// the download manager's `openOrDownloadData`.
export function installAttachmentHandling(app) {
  const manager = app?.downloadManager;
  if (!manager) {
    return;
  }
  manager.openOrDownloadData = (content, filename) => {
    openAttachment(content, filename).catch((err) =>
      console.error("Quellin PDF: failed to open an attachment", err),
    );
    return true;
  };
}
