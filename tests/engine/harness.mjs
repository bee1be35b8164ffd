/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Shared set-up of the engine tests: builds the application's engine modules into a temporary
// directory (so the tests need nothing built beforehand) and loads them in-process in Node. The
// PDF tools that check what the engine wrote are in tests/lib/pdf-tools.mjs.

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { buildEngine } from "../../tools/engine/build-engine.mjs";
import { tempDir } from "../lib/util.mjs";

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

export const scratchDir = tempDir("qn-engine-test-");

let enginePromise = null;

/**
 * Returns pdf.js's display module as the application builds and ships it. pdf.js's modern build needs
 * DOMMatrix, Path2D and ImageData, which Node lacks; @napi-rs/canvas (an optional dependency of
 * pdfjs-dist) supplies them. The worker runs in-process, polyfill block included.
 */
export function loadEngine() {
  enginePromise ??= (async () => {
    const require = createRequire(path.join(REPO_ROOT, "package.json"));
    const canvas = require("@napi-rs/canvas");
    globalThis.DOMMatrix ??= canvas.DOMMatrix;
    globalThis.Path2D ??= canvas.Path2D;
    globalThis.ImageData ??= canvas.ImageData;
    // Minified, as the application ships them.
    const { "pdf.mjs": display, "pdf.worker.mjs": worker } = buildEngine(
      path.join(scratchDir, "engine"),
      { minify: true },
    );
    // Importing the worker module in this thread runs its polyfill block and makes pdf.js use
    // it as its in-process worker.
    await import(pathToFileURL(worker).href);
    const pdfjs = await import(pathToFileURL(display).href);
    pdfjs.GlobalWorkerOptions.workerSrc = pathToFileURL(worker).href;
    return pdfjs;
  })();
  return enginePromise;
}

/** Opens a document from bytes; pdf.js gets a copy, since it may transfer its input. */
export async function openDocument(bytes, { password, verbosity } = {}) {
  const pdfjs = await loadEngine();
  return pdfjs.getDocument({
    data: new Uint8Array(bytes),
    password,
    verbosity: verbosity ?? pdfjs.VerbosityLevel.ERRORS,
    standardFontDataUrl: path.join(REPO_ROOT, "node_modules/pdfjs-dist/standard_fonts/"),
  }).promise;
}

let fileCounter = 0;

/** Writes bytes to a new file in the scratch directory and returns its path. */
export function writeScratch(bytes, name = "file.pdf") {
  const file = path.join(scratchDir, `${++fileCounter}-${name}`);
  fs.writeFileSync(file, bytes);
  return file;
}
