// Sanitize Document: writes a copy of the active document rebuilt from its
// pages alone, without metadata, scripts, earlier revisions or unreferenced
// objects. The engine's page rebuild does the work (with its `sanitize`
// option); the copy goes through the save hook with a save request whose Save
// dialog proposes a name beside the source, so a hasty Enter never replaces it.

import { reportError } from "./messages.js";
import { derivedSavePath, presetSaveDialog, quellinSaveFile } from "./save.js";
import { activeTab } from "./tabs.js";
import { viewerApp } from "./viewer.js";

export async function sanitizeActiveTab() {
  const tab = activeTab();
  const doc = viewerApp()?.pdfDocument;
  if (!tab || !doc) {
    return;
  }
  try {
    // A copy: the document's edits stay marked unsaved, whatever becomes of it.
    const bytes = await doc.extractPages([{ document: null }], { sanitize: true, copy: true });
    if (!bytes) {
      throw new Error("The document could not be rewritten.");
    }
    const request = presetSaveDialog(tab.path ? derivedSavePath("sanitized") : "sanitized.pdf");
    // The answer is not used: nothing of the tab's state changes with the copy.
    await quellinSaveFile(bytes, "sanitized.pdf", request);
  } catch (err) {
    await reportError("Couldn't sanitize the PDF.", err, { log: "sanitize failed" });
  }
}
