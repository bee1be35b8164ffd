/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Display-layer half of the outline edit set. The engine build splices this file into pdf.js's
// display module (build/pdf.mjs); `saveDocument` uses it to decide what reaches the worker.

/**
 * Returns the members of an outline edit set that the worker's "SaveDocument" message carries:
 * each list only when it has at least one element, otherwise null, so that the worker and the
 * empty-storage warning both see "no edits" in one form.
 */
function quellinOutlineEditFields(editSet) {
  const nonEmpty = (list) => (Array.isArray(list) && list.length > 0 ? list : null);
  return {
    newOutline: nonEmpty(editSet?.newOutline),
    deleteOutline: nonEmpty(editSet?.deleteOutline),
  };
}
