/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Page rebuilds that combine files and move, delete or insert pages: the outline follows the
// pages, another file's outline comes along under one item named after the file, links and named
// destinations keep their targets, and pending bookmark edits ride along.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { combiningPdfs } from "../lib/fixtures.mjs";
import { qpdfCheck, qpdfStructure, run } from "../lib/pdf-tools.mjs";
import { openDocument, writeScratch } from "./harness.mjs";

/** Each page's text as mutool reads it, one line per page. */
function pageTexts(file) {
  return run("mutool", ["draw", "-F", "txt", file])
    .split("\f")
    .map((text) => text.replace(/\s+/g, " ").trim())
    .filter(Boolean);
}

async function rebuild(bytes, pageInfos, options) {
  const doc = await openDocument(bytes);
  try {
    const out = await doc.extractPages(pageInfos, options);
    assert.ok(out, "the rebuild produced a file");
    return Buffer.from(out);
  } finally {
    await doc.loadingTask.destroy();
  }
}

function checked(bytes, name) {
  const file = writeScratch(bytes, name);
  qpdfCheck(file);
  return { file, ...qpdfStructure(file) };
}

const { base, insert } = combiningPdfs();

describe("combining files", () => {
  test("insert a file after page 2, then delete page 1 and move the last page first", async () => {
    // The viewer's two steps: the insertion rebuilds the open document with the other file's
    // pages, and the later page edits rebuild that result.
    const merged = await rebuild(base, [
      { document: null },
      { document: new Uint8Array(insert), insertAfter: 1, outlineTitle: "insert.pdf" },
    ]);
    const step1 = checked(merged, "merged.pdf");
    assert.deepEqual(pageTexts(step1.file), [
      "Base 1",
      "Base 2",
      "Insert 1",
      "Insert 2",
      "Insert 3",
      "Base 3",
      "Base 4",
      "Base 5",
    ]);
    assert.deepEqual(step1.outline, [
      { title: "Intro", depth: 0, page: 1 },
      { title: "Part One", depth: 0, page: 2 },
      { title: "Section 1.1", depth: 1, page: 2 },
      { title: "Section 1.2", depth: 1, page: 6 },
      { title: "insert.pdf", depth: 0, page: 3 },
      { title: "Chapter A", depth: 1, page: 3 },
      { title: "A.1", depth: 2, page: 4 },
      { title: "Chapter B", depth: 1, page: 5 },
      { title: "Part Two", depth: 0, page: 7 },
      { title: "Section 2.1", depth: 1, page: 8 },
    ]);

    // Page 1 deleted, the last page first: old indices 1..7 go to 1..6 and 0.
    const edited = await rebuild(merged, [
      { document: null, includePages: [1, 2, 3, 4, 5, 6, 7], pageIndices: [1, 2, 3, 4, 5, 6, 0] },
    ]);
    const final = checked(edited, "final.pdf");
    assert.deepEqual(pageTexts(final.file), [
      "Base 5",
      "Base 2",
      "Insert 1",
      "Insert 2",
      "Insert 3",
      "Base 3",
      "Base 4",
    ]);
    assert.deepEqual(final.outline, [
      { title: "Part One", depth: 0, page: 2 },
      { title: "Section 1.1", depth: 1, page: 2 },
      { title: "Section 1.2", depth: 1, page: 6 },
      { title: "insert.pdf", depth: 0, page: 3 },
      { title: "Chapter A", depth: 1, page: 3 },
      { title: "A.1", depth: 2, page: 4 },
      { title: "Chapter B", depth: 1, page: 5 },
      { title: "Part Two", depth: 0, page: 7 },
      { title: "Section 2.1", depth: 1, page: 1 },
    ]);

    // Both links on the first inserted page still reach its third page.
    const firstInserted = final.get(final.pages[2]);
    const links = (final.get(firstInserted["/Annots"]) ?? []).map((ref) => final.get(ref));
    assert.deepEqual(
      links.map((link) => final.targetOf(link)),
      [5, 5],
    );
  });

  test("an item whose page is deleted goes and its children move up into its place", async () => {
    // Page 2 (Part One, Section 1.1) and page 4 (Part Two) deleted.
    const out = checked(
      await rebuild(base, [{ document: null, includePages: [0, 2, 4] }]),
      "d.pdf",
    );
    assert.deepEqual(out.outline, [
      { title: "Intro", depth: 0, page: 1 },
      { title: "Section 1.2", depth: 0, page: 2 },
      { title: "Section 2.1", depth: 0, page: 3 },
    ]);
  });

  test("pending bookmark edits ride along with page edits", async () => {
    // Deleted: Part Two with its subtree; added: a bookmark on page 5, one on the deleted page 1.
    const out = checked(
      await rebuild(base, [{ document: null, includePages: [1, 2, 3, 4] }], {
        deleteOutline: [[2]],
        newOutline: [
          { title: "Added on 5", pageIndex: 4, left: 0, top: 700 },
          { title: "Added on 1", pageIndex: 0, left: null, top: null },
        ],
      }),
      "edits.pdf",
    );
    assert.deepEqual(out.outline, [
      { title: "Part One", depth: 0, page: 1 },
      { title: "Section 1.1", depth: 1, page: 1 },
      { title: "Section 1.2", depth: 1, page: 2 },
      { title: "Added on 5", depth: 0, page: 4 },
    ]);
  });

  test("a file without an outline inserts its pages and adds no item", async () => {
    const plain = await rebuild(insert, [{ document: null }], { deleteOutline: [[0], [1]] });
    const out = checked(
      await rebuild(base, [
        { document: null },
        { document: new Uint8Array(plain), insertAfter: 4, outlineTitle: "plain.pdf" },
      ]),
      "plain-inserted.pdf",
    );
    assert.equal(out.pages.length, 8);
    assert.deepEqual(
      out.outline.map((item) => item.title),
      ["Intro", "Part One", "Section 1.1", "Section 1.2", "Part Two", "Section 2.1"],
    );
  });
});
