/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Sanitized rebuild: the parts that pdf.js's page rebuilder (PDFEditor) needs beyond its own
// `sanitize` flag. Spliced into the worker module like the outline rewriting, so it uses the
// bundle's Dict, Name and isName directly.

/**
 * The action to copy for an outline item that the sanitized rebuild keeps without a
 * destination. pdf.js keeps an item whose script merely opens a web address (it recognises
 * `app.launchURL(...)` and similar as a link) and would copy that script verbatim, and it copies
 * any action's /Next chain, which can carry further scripts. A sanitized file must hold no
 * JavaScript, so the script becomes the plain web link it stands for, and no chain is copied.
 * Returns null when nothing safe is left to copy.
 */
function quellinSanitizedOutlineAction(action, item) {
  if (!(action instanceof Dict)) {
    return null;
  }
  if (isName(action.get("S"), "JavaScript")) {
    // `item.url` is pdf.js's validated absolute form of the address: plain ASCII, as a URI
    // action's string must be.
    if (typeof item.url !== "string") {
      return null;
    }
    const link = new Dict(null);
    link.set("S", Name.get("URI"));
    link.set("URI", item.url);
    return link;
  }
  const copy = action.clone();
  copy.delete("Next");
  return copy;
}
