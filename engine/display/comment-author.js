/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The author of new annotations. The engine build splices this file into pdf.js's display module
// (build/pdf.mjs), where the annotation storage serialises the editors for a save.

/**
 * Gives an annotation the user made in this session the page's author name (`user`, which the
 * worker writes as /T). Annotations that came from the file keep the author they have: editing
 * someone's note does not make it the editor's. The name is read from the page hook
 * `window.quellinCommentAuthor` at the moment of use; without it nothing changes.
 */
function quellinStampAuthor(serialized, value) {
  if (!serialized || typeof serialized !== "object" || !(value instanceof AnnotationEditor)) {
    return;
  }
  if (value.annotationElementId || serialized.user !== undefined) {
    return;
  }
  const author = globalThis.quellinCommentAuthor;
  if (typeof author === "string" && author.trim() !== "") {
    serialized.user = author;
  }
}
