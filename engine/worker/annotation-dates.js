/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Dates of new annotations. The engine build splices this file into pdf.js's worker module.

/**
 * pdf.js gives a new annotation only /CreationDate (and /M only when an existing one is edited);
 * readers list comments by /M, the date of the last change, so a new annotation gets it too.
 */
function quellinStampModified(annotationDict, annotation) {
  if (annotationDict instanceof Dict && !annotationDict.has("M")) {
    annotationDict.set("M", `D:${getModificationDate(annotation?.date)}`);
  }
}
