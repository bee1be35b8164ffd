/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Helpers that let pdf.js's page rebuilder (PDFEditor) copy files which readers open without
// complaint but whose structures are slightly off. Spliced into the worker module, so they use
// the bundle's Dict, Ref and RefSet directly.

/**
 * The topmost form field above a widget, for a document whose interactive form does not list
 * its fields. Walks the /Parent chain from `parentRef` while each link is a reference to a
 * dictionary, and stops at the first reference seen before, so a chain that loops ends. When
 * not even the first parent is a dictionary, the widget (`fieldRef`) stands as its own field.
 */
function quellinTopFieldAncestor(fieldRef, parentRef, xref) {
  const seen = new RefSet();
  seen.put(fieldRef);
  let top = fieldRef;
  let ref = parentRef;
  while (ref instanceof Ref && !seen.has(ref)) {
    seen.put(ref);
    const dict = xref.fetchIfRef(ref);
    if (!(dict instanceof Dict)) {
      break;
    }
    top = ref;
    ref = dict.getRaw("Parent");
  }
  return top;
}
