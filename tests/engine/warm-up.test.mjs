/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// A worker started ahead of its document warms itself up on its own built-in document, through
// the engine's internal steps of an open. Those steps are pdf.js's, not a public interface, so
// this runs the shipped worker module as a worker started ahead would: a pdf.js update that
// renames one of them shows up here as an error in the report.

import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { buildEngine } from "../../tools/engine/build-engine.mjs";
import { WORKER_AHEAD_NAME } from "../../src/web/quellin/spare-worker.js";
import { scratchDir } from "./harness.mjs";

test("a worker started ahead opens its built-in page through every step and reports it", async () => {
  const { "pdf.worker.mjs": worker } = buildEngine(path.join(scratchDir, "warm-up"), {
    minify: true,
  });
  const reports = [];
  globalThis.name = WORKER_AHEAD_NAME;
  globalThis.postMessage = (message) => reports.push(message);
  try {
    await import(pathToFileURL(worker).href);
    const deadline = Date.now() + 20000;
    while (reports.length === 0 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  } finally {
    delete globalThis.name;
    delete globalThis.postMessage;
  }
  assert.equal(reports.length, 1);
  const report = reports[0].quellinWarmUp;
  assert.equal(report.error, undefined);
  // Open, operator list, text, annotations: each step ran.
  assert.equal(report.times.length, 4);
});
