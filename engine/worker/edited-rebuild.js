/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Page rebuilds that keep the viewer's unsaved edits. pdf.js's page rebuilder (PDFEditor) adds
// the annotations drawn with the editing tools, but copies form fields and the file's own
// annotations as stored: typed values and removed annotations would silently be lost when the
// user saves after deleting or moving pages. So the edits are first written the way a normal
// save writes them (an incremental update, in memory), and the pages are then rebuilt from that
// updated file. Spliced into the worker module, so it uses the bundle's classes directly.

/**
 * The open document with `annotationStorage` (the viewer's edits, page indices in stored order)
 * applied: a new in-memory document parsed from the bytes that the "SaveDocument" action makes.
 * It opens with the open document's password and options. Rejects when the edits cannot be
 * written; the caller must then not rebuild without them.
 */
async function quellinDocumentWithEdits(handler, pdfManager, annotationStorage) {
  const [numPages, isPureXfa] = await Promise.all([
    pdfManager.ensureDoc("numPages"),
    pdfManager.ensureDoc("isPureXfa"),
  ]);
  if (isPureXfa) {
    throw new Error("extractPages does not support pure XFA documents.");
  }
  const saveDocument = handler.actionHandler.SaveDocument;
  const bytes = await saveDocument({ isPureXfa, numPages, annotationStorage, filename: null });
  const manager = new LocalPdfManager({
    source: bytes,
    docId: `${pdfManager.docId}_withEdits`,
    handler,
    password: pdfManager.password ?? null,
    evaluatorOptions: Object.assign({}, pdfManager.evaluatorOptions),
  });
  await manager.requestLoadedStream();
  await manager.ensureDoc("checkHeader");
  await manager.ensureDoc("parseStartXRef");
  try {
    await manager.ensureDoc("parse", [false]);
  } catch (e) {
    // The update was appended to a file that only opened in recovery mode.
    if (!(e instanceof XRefParseException)) {
      throw e;
    }
    await manager.ensureDoc("parse", [true]);
  }
  return manager;
}
