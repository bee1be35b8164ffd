/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The sanitized rebuild (extractPages with { sanitize: true }), checked with qpdf, pdfinfo,
// exiftool and mutool against what the sanitized copy must keep and drop.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { encrypted, metadataRichPdf, outlinedPdf, scriptedPdf } from "../lib/fixtures.mjs";
import { deref, outlineEntries, qpdfCheck, qpdfObjects, run } from "../lib/pdf-tools.mjs";
import { openDocument, scratchDir, writeScratch } from "./harness.mjs";

async function rebuild(bytes, options, { password } = {}) {
  const doc = await openDocument(bytes, { password });
  try {
    const out = await doc.extractPages([{ document: null }], options);
    assert.ok(out, "the rebuild produced a file");
    const file = writeScratch(Buffer.from(out), "rebuilt.pdf");
    qpdfCheck(file, password);
    return { out: Buffer.from(out), file, ...qpdfObjects(file, password) };
  } finally {
    await doc.loadingTask.destroy();
  }
}

let renderCounter = 0;

/** Each page rendered by mutool, as raw PNM bytes. */
function renderPages(file, password) {
  const dir = path.join(scratchDir, `render-${++renderCounter}`);
  fs.mkdirSync(dir);
  const args = password ? ["-p", password] : [];
  run("mutool", ["draw", "-q", ...args, "-r", "36", "-o", path.join(dir, "page-%d.pnm"), file]);
  return fs
    .readdirSync(dir)
    .sort((a, b) => parseInt(a.slice(5)) - parseInt(b.slice(5)))
    .map((name) => fs.readFileSync(path.join(dir, name)));
}

function assertRendersLike(source, sanitized, password) {
  const [before, after] = [renderPages(source, password), renderPages(sanitized, password)];
  assert.ok(before.length > 0);
  assert.equal(after.length, before.length);
  before.forEach((page, i) => assert.ok(page.equals(after[i]), `page ${i + 1} renders the same`));
}

/** The file with every stream decoded and no object streams, as text, for scanning. */
function expandedText(file) {
  const expanded = path.join(scratchDir, `expanded-${++renderCounter}.pdf`);
  run("qpdf", ["--qdf", "--object-streams=disable", "--decode-level=all", file, expanded]);
  return fs.readFileSync(expanded, "latin1");
}

/** Every URI of the file's link annotations. */
function linkUris(objects) {
  return Object.values(objects)
    .filter((o) => o?.["/Subtype"] === "/Link" && o["/A"]?.["/S"] === "/URI")
    .map((o) => o["/A"]["/URI"])
    .sort();
}

function hasExecutable(name) {
  return (process.env.PATH ?? "")
    .split(path.delimiter)
    .some((dir) => fs.existsSync(path.join(dir, name)));
}

describe("sanitized rebuild", () => {
  const rich = metadataRichPdf();
  const richFile = writeScratch(rich.bytes, "rich.pdf");

  test("drops metadata, scripts, actions, viewer settings and earlier revisions", async () => {
    const { out, file, trailer, objects } = await rebuild(rich.bytes, { sanitize: true });

    assert.equal(out.toString("latin1").split("%%EOF").length - 1, 1, "one revision");
    assert.ok(out.toString("latin1").startsWith("%PDF-1.7\n%\xfa\xde\xfa\xce"));
    // The trailer still names an information dictionary, and it is empty.
    assert.deepEqual(deref(objects, trailer["/Info"]), {});
    const catalog = deref(objects, trailer["/Root"]);
    assert.deepEqual(Object.keys(catalog).sort(), ["/Outlines", "/Pages", "/Type", "/Version"]);

    for (const [key, value] of Object.entries(objects)) {
      const text = JSON.stringify(value);
      assert.ok(
        !/JavaScript|"\/JS"|"\/AA"|\/Metadata|"\/OpenAction"/.test(text),
        `object ${key}: ${text}`,
      );
    }
    // The dead first-revision content and the orphan are gone; the live revision is kept.
    assert.ok(!out.includes("Original title") && !out.includes("nothing references"));

    assert.doesNotMatch(
      run("pdfinfo", [file]),
      /Title|Author|Subject|Keywords|Creator|Producer|CreationDate/,
    );
    assert.doesNotMatch(run("pdfinfo", [file]), /Metadata Stream:\s+yes/);
    assert.equal(run("pdfinfo", ["-meta", file]).trim(), "");
    if (hasExecutable("exiftool")) {
      const tags = run("exiftool", ["-a", "-G1", file]);
      assert.doesNotMatch(
        tags,
        /\[(PDF|XMP[-\w]*)\]\s+(Title|Author|Subject|Keywords|Creator|Producer|Create Date|Creator Tool)/,
      );
      assert.match(run("exiftool", ["-a", "-G1", richFile]), /\[PDF\]\s+Title\s+: Revised title/);
    }
    assertRendersLike(richFile, file);
  });

  test("keeps the outline; an item whose script opens a web address becomes a plain link", async () => {
    const { file } = await rebuild(rich.bytes, { sanitize: true });
    assert.deepEqual(
      run("mutool", ["show", file, "outline"])
        .trim()
        .split("\n")
        .map((line) => line.split("\t").slice(1).join(" ")),
      [
        '"Intro" #page=1&zoom=nan,0,0',
        '"Scripted link" https://example.com/',
        '"Second page" #page=2&zoom=nan,0,0',
      ],
    );
  });

  test("without the option the rebuild fills the information dictionary as pdf.js does", async () => {
    const { trailer, objects } = await rebuild(rich.bytes, {});
    const info = deref(objects, trailer["/Info"]);
    assert.equal(info["/Title"], "u:Revised title");
    assert.equal(info["/Creator"], "u:PDF.js");
    assert.equal(info["/Producer"], "u:Firefox");
    assert.match(info["/CreationDate"], /^u:\d{14}$/);
  });

  test("the worker switches sanitizing on only for an exact true", async () => {
    const doc = await openDocument(rich.bytes);
    try {
      const send = (sanitize) =>
        doc._transport.messageHandler.sendWithPromise("ExtractPages", {
          pageInfos: [{ document: null }],
          sanitize,
        });
      for (const [value, empty] of [
        [true, true],
        ["true", false],
        [1, false],
      ]) {
        const file = writeScratch(Buffer.from(await send(value)));
        const { trailer, objects } = qpdfObjects(file);
        assert.equal(
          Object.keys(deref(objects, trailer["/Info"])).length === 0,
          empty,
          `sanitize: ${JSON.stringify(value)}`,
        );
      }
    } finally {
      await doc.loadingTask.destroy();
    }
  });

  test("an encrypted document: the copy opens with the same password and renders the same", async () => {
    const bytes = encrypted(outlinedPdf().bytes, "user", "owner");
    const source = writeScratch(bytes, "encrypted.pdf");
    const { file, trailer } = await rebuild(bytes, { sanitize: true }, { password: "user" });
    assert.throws(() => qpdfCheck(file), /invalid password/);
    assert.match(run("qpdf", ["--password=user", "--show-encryption", file]), /R = 6/);
    assert.equal(trailer["/ID"][0], qpdfObjects(source, "user").trailer["/ID"][0]);
    assert.equal(outlineEntries(file, "user").length, 11);
    assertRendersLike(source, file, "user");
  });

  test("drops scripts and metadata wherever they sit, keeping fields, values, links and attachments", async () => {
    const source = writeScratch(scriptedPdf().bytes, "scripted.pdf");
    const { out, file, trailer, objects } = await rebuild(fs.readFileSync(source), {
      sanitize: true,
    });

    assert.equal(out.toString("latin1").split("%%EOF").length - 1, 1, "one revision");
    assert.deepEqual(deref(objects, trailer["/Info"]), {});
    // Every object, streams decoded: no script, no XMP, no private application data.
    const text = expandedText(file);
    for (const pattern of [
      /JavaScript/,
      /\/JS\b/,
      /\/AA\b/,
      /app\.alert|event\.value|AFNumber/,
      /\/Metadata/,
      /xmpmeta|Secret XMP/,
      /PTEX|Figure (author|title)/,
      /PieceInfo|secret/i,
    ]) {
      assert.doesNotMatch(text, pattern);
    }
    // The script that only opened a web address is that link now; the go-to keeps its named step.
    assert.deepEqual(linkUris(objects), [
      "u:https://example.com/scripted",
      "u:https://example.org/plain",
    ]);
    const chained = Object.values(objects).find((o) => o?.["/A"]?.["/S"] === "/GoTo");
    assert.equal(chained["/A"]["/Next"].length, 1);
    assert.equal(chained["/A"]["/Next"][0]["/S"], "/Named");
    // Form fields and their values stay, and the attachment.
    const fields = Object.fromEntries(
      Object.values(objects)
        .filter((o) => o?.["/FT"])
        .map((o) => [o["/T"], o["/V"] ?? null]),
    );
    assert.deepEqual(fields, { "u:name": "u:Ada Lovelace", "u:total": "u:42", "u:run": null });
    assert.match(run("qpdf", ["--list-attachments", file]), /notes\.txt/);
    assertRendersLike(source, file);

    // A rebuild without the option (a page-edit save) still copies the page as it is.
    const plain = expandedText((await rebuild(fs.readFileSync(source), {})).file);
    assert.match(plain, /\/AA/);
    assert.match(plain, /PTEX\.InfoDict/);
  });
});
