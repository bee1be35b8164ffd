/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The display layer's side of the engine changes: what `saveDocument` and `extractPages` send to
// the worker, and when the empty-storage warning is logged.

import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, test } from "node:test";

import { outlinedPdf } from "../lib/fixtures.mjs";
import { loadEngine, openDocument } from "./harness.mjs";

const EMPTY_STORAGE_WARNING =
  "saveDocument called while `annotationStorage` is empty, please use the getData-method instead.";
const { bytes } = outlinedPdf();

describe("display layer", () => {
  let doc, messages, logged, originalWarn;

  beforeEach(async () => {
    const pdfjs = await loadEngine();
    doc = await openDocument(bytes, { verbosity: pdfjs.VerbosityLevel.WARNINGS });
    // Record every message to the worker while still sending it.
    messages = [];
    const handler = doc._transport.messageHandler;
    const send = handler.sendWithPromise.bind(handler);
    handler.sendWithPromise = (name, data, transfer) => {
      messages.push({ name, data });
      return send(name, data, transfer);
    };
    logged = [];
    originalWarn = console.warn;
    console.warn = (...args) => logged.push(args.join(" "));
  });

  afterEach(async () => {
    console.warn = originalWarn;
    await doc.loadingTask.destroy();
  });

  const saveCases = [
    { editSet: undefined, newOutline: null, deleteOutline: null, warns: true },
    { editSet: null, newOutline: null, deleteOutline: null, warns: true },
    {
      editSet: { newOutline: [], deleteOutline: [] },
      newOutline: null,
      deleteOutline: null,
      warns: true,
    },
    {
      editSet: { newOutline: "x", deleteOutline: {} },
      newOutline: null,
      deleteOutline: null,
      warns: true,
    },
    {
      editSet: { newOutline: [], deleteOutline: [[0]] },
      newOutline: null,
      deleteOutline: [[0]],
      warns: false,
    },
    {
      editSet: {
        newOutline: [{ title: "T", pageIndex: 0, left: null, top: null }],
        deleteOutline: null,
      },
      newOutline: [{ title: "T", pageIndex: 0, left: null, top: null }],
      deleteOutline: null,
      warns: false,
    },
  ];
  for (const { editSet, newOutline, deleteOutline, warns } of saveCases) {
    test(`saveDocument(${JSON.stringify(editSet)})`, async () => {
      await doc.saveDocument(editSet);
      const save = messages.find((message) => message.name === "SaveDocument");
      assert.deepEqual(Object.keys(save.data), [
        "isPureXfa",
        "numPages",
        "annotationStorage",
        "newOutline",
        "deleteOutline",
        "filename",
      ]);
      assert.equal(save.data.numPages, 3);
      assert.deepEqual(save.data.newOutline, newOutline);
      assert.deepEqual(save.data.deleteOutline, deleteOutline);
      assert.equal(
        logged.some((line) => line.includes(EMPTY_STORAGE_WARNING)),
        warns,
      );
    });
  }

  test("annotation edits alone do not warn, and the modified flag clears when the save settles", async () => {
    let resets = 0;
    doc.annotationStorage.onResetModified = () => resets++;
    doc.annotationStorage.setValue("pdfjs_internal_id_1R", { value: "x" });
    await doc.saveDocument(null);
    assert.equal(resets, 1);
    assert.ok(!logged.some((line) => line.includes(EMPTY_STORAGE_WARNING)));
  });

  const extractCases = [
    [undefined, undefined],
    [{}, undefined],
    [{ sanitize: false }, undefined],
    [{ sanitize: true }, true],
    [{ sanitize: 1 }, true],
  ];
  for (const [options, sanitize] of extractCases) {
    test(`extractPages(..., ${JSON.stringify(options)}) sends sanitize: ${sanitize}`, async () => {
      await doc.extractPages([{ document: null }], options);
      const extract = messages.find((message) => message.name === "ExtractPages");
      assert.equal("sanitize" in extract.data, sanitize !== undefined);
      assert.equal(extract.data.sanitize, sanitize);
    });
  }

  // A copy (exported pages, a sanitized document) writes none of the edits into the open file,
  // so they stay marked modified; a page-edit save is the document itself.
  for (const [options, resets] of [
    [{ withEdits: true }, 1],
    [{ withEdits: true, copy: true }, 0],
    [{ sanitize: true, copy: true }, 0],
  ]) {
    test(`extractPages(..., ${JSON.stringify(options)}) clears the modified flag ${resets} time(s)`, async () => {
      let count = 0;
      doc.annotationStorage.onResetModified = () => count++;
      doc.annotationStorage.setValue("pdfjs_internal_id_1R", { value: `${Math.random()}` });
      await doc.extractPages([{ document: null }], options);
      assert.equal(count, resets);
      const extract = messages.findLast((message) => message.name === "ExtractPages");
      assert.equal(extract.data.withEdits, options.withEdits);
    });
  }
});

// A worker handed to `getDocument` stays the caller's unless the document is told to own it; an
// owned one ends with the document, and names it.
describe("a worker handed to getDocument", () => {
  for (const ownWorker of [true, false]) {
    test(`ownWorker: ${ownWorker}`, async () => {
      const pdfjs = await loadEngine();
      const worker = new pdfjs.PDFWorker();
      const task = pdfjs.getDocument({ data: new Uint8Array(bytes), worker, ownWorker });
      const doc = await task.promise;
      assert.equal(doc.numPages > 0, true);
      assert.equal(worker.ownerTask === task, ownWorker);
      await task.destroy();
      assert.equal(worker.destroyed, ownWorker);
      if (!ownWorker) {
        const next = pdfjs.getDocument({ data: new Uint8Array(bytes), worker });
        assert.equal((await next.promise).numPages, doc.numPages);
        await next.destroy();
        worker.destroy();
      }
    });
  }
});
