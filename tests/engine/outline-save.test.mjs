/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Outline edits written by the patched engine's incremental save, checked with qpdf and mutool.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { PdfBuilder, addPages, encrypted, outlinedPdf, withXrefStream } from "../lib/fixtures.mjs";
import { deref, outlineEntries, qpdfCheck, qpdfObjects, run } from "../lib/pdf-tools.mjs";
import { openDocument, writeScratch } from "./harness.mjs";

/**
 * Saves `bytes` with the edit set through pdf.js and checks what every save must satisfy: qpdf
 * finds no error and the loaded bytes are an exact prefix of the result.
 */
async function save(bytes, editSet, { password, annotations } = {}) {
  const doc = await openDocument(bytes, { password });
  try {
    for (const [key, value] of Object.entries(annotations ?? {})) {
      doc.annotationStorage.setValue(key, value);
    }
    const out = Buffer.from(await doc.saveDocument(editSet));
    assert.ok(out.subarray(0, bytes.length).equals(bytes), "the loaded bytes are a prefix");
    const file = writeScratch(out, "saved.pdf");
    qpdfCheck(file, password);
    return { out, file, ...qpdfObjects(file, password) };
  } finally {
    await doc.loadingTask.destroy();
  }
}

/** The outline as qpdf reads it: the root and every item by title, links as titles. */
function outlineOf({ trailer, objects }) {
  const catalog = deref(objects, trailer["/Root"]);
  const rootRef = catalog["/Outlines"];
  const titleOf = (ref) => {
    const title = deref(objects, ref)?.["/Title"];
    if (title === undefined) {
      return undefined;
    }
    return title.startsWith("u:") ? title.slice(2) : title;
  };
  const describe = (ref) => {
    const dict = deref(objects, ref);
    return {
      ref,
      count: dict["/Count"],
      first: titleOf(dict["/First"]),
      last: titleOf(dict["/Last"]),
      prev: titleOf(dict["/Prev"]),
      next: titleOf(dict["/Next"]),
      dict,
    };
  };
  const items = new Map();
  for (const [key, value] of Object.entries(objects)) {
    if (typeof value?.["/Title"] === "string") {
      items.set(titleOf(`${key} R`), describe(`${key} R`));
    }
  }
  return { catalog, root: rootRef ? describe(rootRef) : null, items };
}

function titles(file, password) {
  return outlineEntries(file, password).map(
    ({ mark, depth, title }) => `${" ".repeat(depth)}${mark}${title}`,
  );
}

/** Keys of the objects whose value differs between two qpdf readings (the rewritten ones). */
function changedObjects(before, after) {
  return Object.keys(after.objects)
    .filter((key) => JSON.stringify(before.objects[key]) !== JSON.stringify(after.objects[key]))
    .sort((a, b) => parseInt(a) - parseInt(b));
}

const nested = outlinedPdf();
const nestedBefore = qpdfObjects(writeScratch(nested.bytes, "nested.pdf"));
const objectKey = (title) => `${nested.outline.numbers.get(title)} 0`;

describe("deleting bookmarks", () => {
  test("a middle item: its neighbours and the parent are rewritten, its object stays", async () => {
    const saved = await save(nested.bytes, { newOutline: null, deleteOutline: [[3]] });
    const { root, items } = outlineOf(saved);
    assert.deepEqual(changedObjects(nestedBefore, saved), [
      `${nested.outline.rootNum} 0`,
      objectKey("C"),
      objectKey("E"),
    ]);
    assert.equal(items.get("C").next, "E");
    assert.equal(items.get("E").prev, "C");
    assert.equal(root.count, 6);
    // The removed item is unreachable but still stored, unchanged.
    assert.deepEqual(saved.objects[objectKey("D")], nestedBefore.objects[objectKey("D")]);
    assert.deepEqual(titles(saved.file), [
      "|A",
      "+B",
      " |B1",
      " |B2",
      "-C",
      " +C1",
      "  |C1a",
      " |C2",
      "+E",
      " |E1",
    ]);
  });

  // Counts after each deletion set: the root's, C's, C1's and B's, as the rules for open and
  // closed ancestors give them. The original values are 7, 2, -1 and -2.
  const countCases = [
    { name: "a closed item lowers its ancestors by one", paths: [[1]], root: 6, C: 2, B: -2 },
    { name: "an open item takes its visible descendants along", paths: [[2]], root: 4 },
    { name: "a leaf under an open parent", paths: [[2, 1]], root: 6, C: 1 },
    { name: "below a closed ancestor only up to that ancestor", paths: [[1, 0]], root: 7, B: -1 },
    {
      name: "below two levels, the closed parent stops it",
      paths: [[2, 0, 0]],
      root: 7,
      C: 2,
      C1: 0,
    },
    { name: "under a parent without /Count nothing is counted", paths: [[4, 0]], root: 7 },
    { name: "the same path twice is applied once", paths: [[3], [3]], root: 6 },
    { name: "a child before its parent counts each once", paths: [[2, 1], [2]], root: 4, C: 1 },
  ];
  for (const { name, paths, ...expected } of countCases) {
    test(`counts: ${name}`, async () => {
      const saved = await save(nested.bytes, { newOutline: null, deleteOutline: paths });
      const { root, items } = outlineOf(saved);
      assert.equal(root.count, expected.root);
      for (const title of ["B", "C", "C1"]) {
        if (title in expected) {
          assert.equal(items.get(title).count, expected[title], `/Count of ${title}`);
        }
      }
    });
  }

  test("a child deleted before its parent: the parent's changed object is still written", async () => {
    const saved = await save(nested.bytes, { newOutline: null, deleteOutline: [[2, 1], [2]] });
    const { items } = outlineOf(saved);
    assert.equal(items.get("C").last, "C1", "C was rewritten for its child's removal");
    assert.equal(items.get("B").next, "D");
    assert.equal(items.get("D").prev, "B");
    assert.deepEqual(titles(saved.file), ["|A", "+B", " |B1", " |B2", "|D", "+E", " |E1"]);
  });

  test("the first and the last child: the parent's /First and /Last follow", async () => {
    const saved = await save(nested.bytes, { newOutline: null, deleteOutline: [[0], [4]] });
    const { root, items } = outlineOf(saved);
    assert.equal(root.first, "B");
    assert.equal(root.last, "D");
    assert.equal(items.get("B").prev, undefined);
    assert.equal(items.get("D").next, undefined);
  });

  test("the only top-level item: the root keeps no /First, /Last, and /Count 0", async () => {
    const single = outlinedPdf({ outline: [{ title: "Only", page: 0 }], rootCount: 1 });
    const saved = await save(single.bytes, { newOutline: null, deleteOutline: [[0]] });
    const { catalog, root } = outlineOf(saved);
    assert.equal(catalog["/Outlines"], `${single.outline.rootNum} 0 R`);
    assert.equal(root.dict["/First"], undefined);
    assert.equal(root.dict["/Last"], undefined);
    assert.equal(root.count, 0);
    assert.deepEqual(titles(saved.file), []);
  });

  test("invalid paths are ignored, and nothing left to write returns the loaded bytes", async () => {
    const paths = [[5], [], [-1], [1, 2], [0.5], ["0"], "0", null, [2, 0, 0, 0]];
    const doc = await openDocument(nested.bytes);
    const out = await doc.saveDocument({
      newOutline: [{ title: "Beyond", pageIndex: 3, left: null, top: null }],
      deleteOutline: paths,
    });
    await doc.loadingTask.destroy();
    assert.ok(Buffer.from(out).equals(nested.bytes));
  });
});

describe("adding bookmarks", () => {
  test("a title is written in UTF-16BE with a byte order mark, also for ASCII", async () => {
    const saved = await save(nested.bytes, {
      newOutline: [{ title: "Page 3", pageIndex: 2, left: null, top: null }],
      deleteOutline: null,
    });
    const num = nested.size; // the first number after the loaded file's highest
    assert.match(
      run("qpdf", [`--show-object=${num}`, saved.file]),
      /\/Title <feff005000610067006500200033>/,
    );
  });

  test("entries keep their order after the last remaining item, with /Dest and links", async () => {
    const saved = await save(nested.bytes, {
      newOutline: [
        { title: "Zed", pageIndex: 0, left: null, top: null },
        { title: "Ünïcødé 😀", pageIndex: 2, left: 1 / 3, top: 100.5 },
        { title: "Third", pageIndex: 1, left: 72, top: 0.001 },
      ],
      deleteOutline: [[4]],
    });
    const { root, items } = outlineOf(saved);
    const pageRef = (i) => `${nested.pageNums[i]} 0 R`;
    assert.equal(root.count, 9); // 7, minus E, plus three
    assert.equal(root.last, "Third");
    assert.equal(items.get("D").next, "Zed");
    const zed = items.get("Zed");
    assert.equal(zed.prev, "D");
    assert.equal(zed.next, "Ünïcødé 😀");
    assert.equal(zed.dict["/Parent"], root.ref);
    assert.deepEqual(zed.dict["/Dest"], [pageRef(0), "/XYZ", null, null, null]);
    assert.deepEqual(items.get("Ünïcødé 😀").dict["/Dest"], [
      pageRef(2),
      "/XYZ",
      0.3333333333,
      100.5,
      null,
    ]);
    assert.deepEqual(items.get("Third").dict["/Dest"], [pageRef(1), "/XYZ", 72, 0.001, null]);
    assert.equal(items.get("Third").next, undefined);
    for (const key of ["/Count", "/First", "/Last", "/A", "/C", "/F"]) {
      assert.equal(zed.dict[key], undefined, `new items carry no ${key}`);
    }
    // Key order and number form as written (the tail is the appended update).
    const tail = saved.out.subarray(nested.bytes.length).toString("latin1");
    assert.match(
      tail,
      /<< \/Title \([^)]*\) \/Parent \d+ 0 R \/Dest \[\d+ 0 R \/XYZ 0\.3333333333 100\.5 null\] \/Prev \d+ 0 R \/Next \d+ 0 R>>/,
    );
    assert.deepEqual(titles(saved.file).slice(-3), ["|Zed", "|Ünïcødé 😀", "|Third"]);
  });

  test("malformed entries are skipped", async () => {
    const saved = await save(nested.bytes, {
      newOutline: [
        { title: "Past the end", pageIndex: 3, left: null, top: null },
        { title: "Negative", pageIndex: -1, left: null, top: null },
        { title: "Fraction", pageIndex: 0.5, left: null, top: null },
        { title: "String index", pageIndex: "1", left: null, top: null },
        null,
        // Numbers without a plain decimal form would corrupt the file; they count as missing.
        { title: "Huge", pageIndex: 0, left: 1e21, top: -1e300 },
        { title: 42, pageIndex: 1, left: "10", top: Number.NaN },
      ],
      deleteOutline: null,
    });
    const { root, items } = outlineOf(saved);
    assert.equal(root.count, 9);
    assert.deepEqual(items.get("Huge").dict["/Dest"], [
      `${nested.pageNums[0]} 0 R`,
      "/XYZ",
      null,
      null,
      null,
    ]);
    const added = items.get(root.last);
    assert.equal(root.last, ""); // a non-string title becomes empty
    assert.deepEqual(added.dict["/Dest"], [`${nested.pageNums[1]} 0 R`, "/XYZ", null, null, null]);
  });

  test("deleting every top-level item and adding two: the new items become /First and /Last", async () => {
    const saved = await save(nested.bytes, {
      newOutline: [
        { title: "One", pageIndex: 0, left: 0, top: 792 },
        { title: "Two", pageIndex: 1, left: 0, top: 792 },
      ],
      deleteOutline: [[0], [1], [2], [3], [4]],
    });
    const { root, items } = outlineOf(saved);
    assert.equal(root.first, "One");
    assert.equal(root.last, "Two");
    assert.equal(root.count, 2);
    assert.equal(items.get("One").prev, undefined);
    assert.equal(items.get("Two").prev, "One");
    assert.deepEqual(titles(saved.file), ["|One", "|Two"]);
  });

  const rootCountCases = [
    { name: "a root without /Count gets none", rootCount: null, expected: undefined },
    { name: "a negative root /Count ends at the number of new items", rootCount: -2, expected: 2 },
  ];
  for (const { name, rootCount, expected } of rootCountCases) {
    test(name, async () => {
      const doc = outlinedPdf({
        outline: [{ title: "A", page: 0, count: -1, children: [{ title: "A1", page: 0 }] }],
        rootCount,
      });
      const saved = await save(doc.bytes, {
        newOutline: [
          { title: "New 1", pageIndex: 0, left: null, top: null },
          { title: "New 2", pageIndex: 1, left: null, top: null },
        ],
        deleteOutline: [[0]],
      });
      assert.equal(outlineOf(saved).root.count, expected);
      assert.deepEqual(titles(saved.file), ["|New 1", "|New 2"]);
    });
  }

  test("a document without an outline gets a new root after the items and a new catalog", async () => {
    const plain = outlinedPdf({ outline: null, catalogExtra: " /PageMode /UseThumbs /Lang (en)" });
    const before = qpdfObjects(writeScratch(plain.bytes));
    const saved = await save(plain.bytes, {
      newOutline: [
        { title: "First", pageIndex: 0, left: null, top: null },
        { title: "Second", pageIndex: 2, left: null, top: null },
      ],
      deleteOutline: [[0]],
    });
    const { catalog, root, items } = outlineOf(saved);
    // Numbering continues after the loaded file: the items first, then the root.
    assert.equal(items.get("First").ref, `${plain.size} 0 R`);
    assert.equal(items.get("Second").ref, `${plain.size + 1} 0 R`);
    assert.equal(root.ref, `${plain.size + 2} 0 R`);
    assert.deepEqual(Object.keys(root.dict), ["/Count", "/First", "/Last", "/Type"]);
    assert.equal(root.dict["/Type"], "/Outlines");
    assert.equal(root.count, 2);
    assert.equal(items.get("First").dict["/Parent"], root.ref);
    // The catalog changes by /Outlines only; /PageMode is left as it was.
    const storedCatalog = before.objects[`${plain.catalogNum} 0`];
    assert.deepEqual(catalog, { ...storedCatalog, "/Outlines": root.ref });
    const tail = saved.out.subarray(plain.bytes.length).toString("latin1");
    assert.match(tail, /<< \/Type \/Outlines \/Count 2 \/First \d+ 0 R \/Last \d+ 0 R>>/);
    assert.deepEqual(titles(saved.file), ["|First", "|Second"]);
  });

  test("a root stored inside the catalog keeps its items and becomes an object of its own", async () => {
    const builder = new PdfBuilder();
    const catalogNum = builder.reserve();
    const { pagesNum, pageNums } = addPages(builder, 2);
    const [a, b] = [builder.reserve(), builder.reserve()];
    builder.set(a, `<< /Title (A) /Next ${b} 0 R /Dest [${pageNums[0]} 0 R /Fit] >>`);
    builder.set(b, `<< /Title (B) /Prev ${a} 0 R /Dest [${pageNums[1]} 0 R /Fit] >>`);
    builder.set(
      catalogNum,
      `<< /Type /Catalog /Pages ${pagesNum} 0 R ` +
        `/Outlines << /Type /Outlines /First ${a} 0 R /Last ${b} 0 R /Count 2 >> >>`,
    );
    const bytes = builder.toBytes({ root: catalogNum });
    const saved = await save(bytes, {
      newOutline: [{ title: "C", pageIndex: 1, left: null, top: null }],
      deleteOutline: [[0]],
    });
    const { catalog, root } = outlineOf(saved);
    assert.match(catalog["/Outlines"], / 0 R$/);
    assert.equal(root.count, 2);
    assert.deepEqual(titles(saved.file), ["|B", "|C"]);
  });

  test("a /Next loop: the walk stops at the repeated item, positions after it do not exist", async () => {
    const looped = outlinedPdf({
      outline: [
        { title: "A", page: 0 },
        { title: "B", page: 1 },
        { title: "C", page: 2 },
      ],
      rootCount: 3,
      loopTo: 1, // C's /Next points back at B
    });
    const saved = await save(looped.bytes, {
      newOutline: [{ title: "D", pageIndex: 0, left: null, top: null }],
      deleteOutline: [[3], [4]],
    });
    const { root, items } = outlineOf(saved);
    assert.equal(items.get("C").next, "D", "the new item follows the last item before the loop");
    assert.equal(root.last, "D");
    assert.equal(root.count, 4);
    assert.deepEqual(titles(saved.file), ["|A", "|B", "|C", "|D"]);
  });
});

describe("file structure of the update", () => {
  const edits = {
    newOutline: [{ title: "Page 3", pageIndex: 2, left: null, top: null }],
    deleteOutline: [[3]],
  };

  test("an encrypted document: the same password opens it, new strings are encrypted", async () => {
    const bytes = encrypted(nested.bytes, "user", "owner");
    const saved = await save(bytes, edits, { password: "user" });
    const { root } = outlineOf(saved);
    assert.equal(root.last, "Page 3");
    assert.equal(root.count, 7);
    assert.deepEqual(titles(saved.file, "user").slice(-2), [" |E1", "|Page 3"]);
    assert.ok(!saved.out.subarray(bytes.length).includes(Buffer.from("\xfe\xff\x00P", "latin1")));
    assert.throws(() => qpdfCheck(saved.file), /invalid password/);
  });

  test("a cross-reference stream file gets a cross-reference stream update", async () => {
    const bytes = withXrefStream(nested.bytes);
    const saved = await save(bytes, edits);
    assert.equal(saved.trailer["/Type"], "/XRef");
    assert.equal(outlineOf(saved).root.last, "Page 3");
    assert.deepEqual(titles(saved.file).slice(-2), [" |E1", "|Page 3"]);
  });

  test("a cross-reference table file keeps /ID's first element and gets a new second", async () => {
    const saved = await save(nested.bytes, edits);
    assert.equal(saved.trailer["/Type"], undefined);
    const [first, second] = saved.trailer["/ID"];
    assert.equal(first, nestedBefore.trailer["/ID"][0]);
    assert.notEqual(second, nestedBefore.trailer["/ID"][1]);
  });

  test("without /ID: none is added, the fingerprint stays, and every save is identical", async () => {
    const noId = outlinedPdf({ id: false });
    const first = await save(noId.bytes, edits);
    const second = await save(noId.bytes, edits);
    assert.equal(first.trailer["/ID"], undefined);
    assert.ok(first.out.equals(second.out), "the numbering starts from the same point");
    const [original, reloaded] = [await openDocument(noId.bytes), await openDocument(first.out)];
    assert.deepEqual(reloaded.fingerprints, original.fingerprints);
    await Promise.all([original.loadingTask.destroy(), reloaded.loadingTask.destroy()]);
  });

  test("a new image-like annotation with alternative text and a bookmark: catalog holds both", async () => {
    const plain = outlinedPdf({ outline: null });
    const ink = {
      annotationType: 15, // ink
      color: [255, 0, 0],
      thickness: 2,
      opacity: 1,
      paths: {
        lines: [[NaN, NaN, NaN, NaN, 100, 100, NaN, NaN, NaN, NaN, 200, 200]],
        points: [[100, 100, 200, 200]],
      },
      pageIndex: 0,
      rect: [98, 98, 202, 202],
      rotation: 0,
      accessibilityData: { type: "Figure", alt: "A red stroke" },
    };
    const saved = await save(
      plain.bytes,
      { newOutline: [{ title: "Mark", pageIndex: 0, left: null, top: null }], deleteOutline: null },
      { annotations: { pdfjs_internal_editor_0: ink } },
    );
    const { catalog, root, items } = outlineOf(saved);
    assert.ok(catalog["/StructTreeRoot"], "the structure tree is kept");
    assert.equal(root.first, "Mark");
    // Page-level objects are numbered first, then the new item, then the new root.
    const annotationRef = deref(saved.objects, `${plain.pageNums[0]} 0 R`)["/Annots"][0];
    const num = (ref) => parseInt(ref);
    assert.ok(num(annotationRef) < num(items.get("Mark").ref));
    assert.ok(num(items.get("Mark").ref) < num(root.ref));
  });
});
