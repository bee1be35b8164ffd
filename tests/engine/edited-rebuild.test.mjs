/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// A save after page deletions or moves rebuilds the file; the viewer's unsaved edits of the kept
// pages (typed form values, drawn annotations, removed annotations) must reach the rebuilt file.
// Checked with qpdf's form and object reading, independent of pdf.js.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { encrypted, formPagesPdf, simplePdf } from "../lib/fixtures.mjs";
import { annotationSubtypesByPage, formFields, qpdfCheck } from "../lib/pdf-tools.mjs";
import { openDocument, writeScratch } from "./harness.mjs";

const ink = (pageIndex) => ({
  annotationType: 15, // ink
  color: [255, 0, 0],
  thickness: 3,
  opacity: 1,
  paths: {
    lines: [[NaN, NaN, NaN, NaN, 100, 100, NaN, NaN, NaN, NaN, 200, 150]],
    points: [[100, 100, 200, 150]],
  },
  pageIndex,
  rect: [97, 97, 203, 153],
  rotation: 0,
});

/**
 * Opens the form, makes the Pages panel's changes with `arrange` on the document's page mapper,
 * puts the edits into the annotation storage (editor page indices in the viewer's order, as the
 * viewer records them), rebuilds as the viewer's page-edit save does and returns the file.
 */
async function rebuildWithEdits({
  password,
  arrange,
  edits,
  options = { withEdits: true },
  pageInfos = (doc) => doc.pagesMapper.getPageMappingForSaving(),
}) {
  const { bytes: plain } = formPagesPdf();
  const bytes = password ? encrypted(plain, password) : plain;
  const doc = await openDocument(bytes, { password });
  try {
    // Encrypting renumbers the objects: the ids are looked up as the viewer knows them.
    const fields = await doc.getFieldObjects();
    const annotations = await (await doc.getPage(1)).getAnnotations();
    const ids = {
      name: fields.name[0].id,
      city: fields.city[0].id,
      square: annotations.find((a) => a.subtype === "Square").id,
    };
    arrange(doc.pagesMapper);
    for (const [key, value] of Object.entries(edits(ids))) {
      doc.annotationStorage.setValue(key, value);
    }
    const out = await doc.extractPages(pageInfos(doc), options);
    assert.ok(out, "the rebuild produced a file");
    const file = writeScratch(Buffer.from(out), "rebuilt.pdf");
    qpdfCheck(file, password);
    return file;
  } finally {
    await doc.loadingTask.destroy();
  }
}

const values = (file, password) =>
  Object.fromEntries(formFields(file, password).map((f) => [f.name, [f.value, f.page]]));

// Values for both fields, a stroke drawn on the first page shown, the square on page 1 removed.
const allEdits =
  (drawnOn) =>
  ({ name, city, square }) => ({
    [name]: { value: "Ann Example" },
    [city]: { value: "Bern" },
    pdfjs_internal_editor_0: ink(drawnOn),
    pdfjs_internal_editor_1: { id: square, deleted: true, pageIndex: 0, popupRef: "" },
  });

describe("page rebuild with the viewer's edits", () => {
  const cases = [
    {
      name: "page 2 deleted",
      arrange: (mapper) => mapper.deletePages([2]),
      edits: allEdits(0),
      // Each field's value and page, then each page's annotation subtypes in sorted order.
      fields: { name: ["u:Ann Example", 1], city: ["u:Bern", 2] },
      annots: [["/Ink", "/Widget"], ["/Widget"]],
    },
    {
      name: "page 3 moved to the front, page 2 deleted, the stroke drawn on the moved page",
      arrange: (mapper) => {
        mapper.movePages(new Set([3]), [3], 0);
        mapper.deletePages([3]);
      },
      edits: ({ name, city, square }) => ({
        ...allEdits(0)({ name, city, square }),
        // Page 1 of the file is the viewer's page 2 now.
        pdfjs_internal_editor_1: { id: square, deleted: true, pageIndex: 1, popupRef: "" },
      }),
      fields: { name: ["u:Ann Example", 2], city: ["u:Bern", 1] },
      annots: [["/Ink", "/Widget"], ["/Widget"]],
    },
    {
      name: "an encrypted file, page 2 deleted: no second password prompt",
      password: "secret",
      arrange: (mapper) => mapper.deletePages([2]),
      edits: allEdits(1),
      fields: { name: ["u:Ann Example", 1], city: ["u:Bern", 2] },
      annots: [["/Widget"], ["/Ink", "/Widget"]],
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const file = await rebuildWithEdits(c);
      assert.deepEqual(values(file, c.password), c.fields);
      assert.deepEqual(
        annotationSubtypesByPage(file, c.password).map((list) => list.sort()),
        c.annots,
      );
    });
  }

  test("without the option the rebuild still writes the stored form (the sanitized copy)", async () => {
    const file = await rebuildWithEdits({
      arrange: (mapper) => mapper.deletePages([2]),
      edits: allEdits(0),
      options: { sanitize: true },
    });
    assert.deepEqual(values(file), { name: ["u:", 1], city: ["u:", 2] });
    // Drawn annotations ride along in either case; the removal does not.
    assert.deepEqual(
      annotationSubtypesByPage(file).map((list) => list.sort()),
      [["/Ink", "/Square", "/Widget"], ["/Widget"]],
    );
  });

  test("pages of another file inserted after page 1 leave the edits on the open document's pages", async () => {
    const file = await rebuildWithEdits({
      arrange: () => {},
      edits: allEdits(0),
      options: { withEdits: true, newOutline: null, deleteOutline: null },
      pageInfos: () => [
        { document: null },
        { document: new Uint8Array(simplePdf(1)), insertAfter: 0, outlineTitle: "other.pdf" },
      ],
    });
    assert.deepEqual(values(file), { name: ["u:Ann Example", 1], city: ["u:Bern", 4] });
    assert.deepEqual(
      annotationSubtypesByPage(file).map((list) => list.sort()),
      [["/Ink", "/Widget"], [], [], ["/Widget"]],
    );
  });
});
