/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The page rebuild (extractPages: page-edit saves, exports, the sanitized copy) on files that
// readers open without complaint although some structures are slightly off. pdf.js's rebuilder
// used to stop on them and answer null.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { PdfBuilder, addPages, looseAnnotsPdf } from "../lib/fixtures.mjs";
import { qpdfCheck, qpdfObjects, run } from "../lib/pdf-tools.mjs";
import { openDocument, writeScratch } from "./harness.mjs";

async function withDocument(bytes, fn) {
  const doc = await openDocument(bytes);
  try {
    return await fn(doc);
  } finally {
    await doc.loadingTask.destroy();
  }
}

/** Rebuilds, checks the result with qpdf and returns the file and its objects. */
async function rebuilt(doc, pageInfos, options) {
  const out = await doc.extractPages(pageInfos, options);
  assert.ok(out, "the rebuild produced a file");
  const file = writeScratch(Buffer.from(out), "rebuilt.pdf");
  qpdfCheck(file);
  return { file, ...qpdfObjects(file) };
}

const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(run("pdfinfo", [file]))[1]);

describe("page rebuild of loosely built files", () => {
  // The requests the viewer sends: a save after deleting page 2, an export of page 1, a
  // sanitized copy, and a plain copy of every page.
  const requests = [
    ["page edit (page 2 deleted)", [{ document: null, includePages: [0, 2] }], null, 2],
    ["export of page 1", [{ document: null, includePages: [0] }], null, 1],
    ["sanitized copy", [{ document: null }], { sanitize: true }, 3],
    ["plain copy", [{ document: null }], null, 3],
  ];

  for (const [name, pageInfos, options, pages] of requests) {
    test(`null and dangling annotation entries, an unlisted widget, a stray label: ${name}`, async () => {
      await withDocument(looseAnnotsPdf().bytes, async (doc) => {
        const { file, objects } = await rebuilt(doc, pageInfos, options);
        assert.equal(pageCount(file), pages);
        const values = Object.values(objects);
        assert.ok(
          values.some((o) => o?.["/A"]?.["/URI"] === "u:https://example.org/"),
          "the link stays",
        );
        assert.ok(
          values.some((o) => o?.["/T"] === "u:note" && o["/V"] === "u:kept"),
          "the field stays",
        );
      });
    });
  }

  // Further structures that stopped the rebuild, each on one otherwise valid three-page file.
  const W = "/Type /Annot /Subtype /Widget /FT /Tx /Rect [10 10 100 30]";
  const cases = [
    ["an annotation that is a number", () => ["5 0 R"], ["<< >>", "42"], ""],
    [
      "a widget whose parents form a loop, no form",
      (e) => [`${e[0]} 0 R`],
      [
        (e) => `<< ${W} /Parent ${e[1]} 0 R >>`,
        (e) => `<< /T (p) /Parent ${e[2]} 0 R /Kids [${e[0]} 0 R] >>`,
        (e) => `<< /T (q) /Parent ${e[1]} 0 R /Kids [${e[1]} 0 R] >>`,
      ],
      "",
    ],
    [
      "form fields listing null and a missing object",
      (e) => [`${e[0]} 0 R`],
      [`<< ${W} /T (f) >>`],
      (e) => `/AcroForm << /Fields [null 99 0 R ${e[0]} 0 R] >>`,
    ],
    [
      "a field whose kids hold null",
      (e) => [`${e[0]} 0 R`],
      [
        (e) => `<< ${W} /Parent ${e[1]} 0 R >>`,
        (e) => `<< /T (p) /Kids [null 98 0 R ${e[0]} 0 R] >>`,
      ],
      (e) => `/AcroForm << /Fields [${e[1]} 0 R] >>`,
    ],
    [
      "a form that is no dictionary, with a widget",
      (e) => [`${e[0]} 0 R`],
      [`<< ${W} /T (f) >>`],
      () => "/AcroForm 3",
    ],
    [
      "a structure tree whose kids hold null",
      () => [],
      ["<< /Type /StructTreeRoot /K [null 96 0 R] >>"],
      (e) => `/StructTreeRoot ${e[0]} 0 R /MarkInfo << /Marked true >>`,
    ],
  ];
  test("other loose structures: every request succeeds", async () => {
    for (const [name, annots, extra, catalogExtra] of cases) {
      const builder = new PdfBuilder();
      const catalogNum = builder.reserve();
      const { pagesNum, pageNums } = addPages(builder, 3);
      const nums = extra.map(() => builder.reserve());
      extra.forEach((body, i) =>
        builder.set(nums[i], typeof body === "function" ? body(nums) : body),
      );
      builder.set(
        pageNums[0],
        builder.objects[pageNums[0]].replace(/>>$/, ` /Annots [${annots(nums).join(" ")}] >>`),
      );
      const more = typeof catalogExtra === "function" ? catalogExtra(nums) : catalogExtra;
      builder.set(catalogNum, `<< /Type /Catalog /Pages ${pagesNum} 0 R ${more} >>`);
      await withDocument(builder.toBytes({ root: catalogNum }), async (doc) => {
        for (const [, pageInfos, options, pages] of requests) {
          const { file } = await rebuilt(doc, pageInfos, options).catch((e) =>
            assert.fail(`${name}: ${e.message}`),
          );
          assert.equal(pageCount(file), pages, name);
        }
      });
    }
  });
});
