/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Shared set-up of the engine tests: builds the application's engine modules into a temporary
// directory (so the tests need nothing built beforehand), loads them in-process in Node, and
// wraps the independent PDF tools (qpdf, mutool, pdfinfo) that check what the engine wrote.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { buildEngine } from "../../tools/engine/build-engine.mjs";

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

export const scratchDir = fs.mkdtempSync(path.join(os.tmpdir(), "qn-engine-test-"));
process.on("exit", () => fs.rmSync(scratchDir, { recursive: true, force: true }));

let enginePromise = null;

/**
 * Returns pdf.js's display module as the application builds it. pdf.js's modern build needs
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
    const { "pdf.mjs": display, "pdf.worker.mjs": worker } = buildEngine(
      path.join(scratchDir, "engine"),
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

export function run(command, args) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

/** `qpdf --check`; throws (with qpdf's output) unless the file has no errors and no warnings. */
export function qpdfCheck(file, password) {
  const args = password ? [`--password=${password}`] : [];
  const output = run("qpdf", [...args, "--check", file]);
  if (!output.includes("No syntax or stream encoding errors found")) {
    throw new Error(`qpdf --check failed for ${file}:\n${output}`);
  }
  return output;
}

/**
 * The file's objects as qpdf reads them (JSON v2): object key "N G" to its value, strings in
 * qpdf's "u:" (text) or "b:" (hex bytes) form. Streams map to their dictionary.
 */
export function qpdfObjects(file, password) {
  const args = password ? [`--password=${password}`] : [];
  const json = JSON.parse(run("qpdf", [...args, "--json=2", "--json-key=qpdf", file]));
  const objects = {};
  for (const [key, value] of Object.entries(json.qpdf[1])) {
    const match = /^obj:(\d+) (\d+) R$/.exec(key);
    if (match) {
      objects[`${match[1]} ${match[2]}`] = value.value ?? value.stream?.dict;
    }
  }
  return { trailer: json.qpdf[1].trailer.value, objects };
}

/** `mutool show FILE outline`: one line per item, its open (-), closed (+) or leaf (|) mark. */
export function mutoolOutline(file, password) {
  const args = password ? ["-p", password] : [];
  return run("mutool", ["show", ...args, file, "outline"]);
}

/** The outline as mutool reads it: [{mark, depth, title}] in display order. */
export function outlineEntries(file, password) {
  return mutoolOutline(file, password)
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const match = /^([|+-])(\t+)"(.*)"\t/.exec(line);
      if (!match) {
        throw new Error(`unexpected mutool outline line: ${line}`);
      }
      return { mark: match[1], depth: match[2].length - 1, title: match[3] };
    });
}

/** The qpdf object referenced by a JSON reference string such as "12 0 R". */
export function deref(objects, reference) {
  const match = /^(\d+) (\d+) R$/.exec(reference ?? "");
  return match ? objects[`${match[1]} ${match[2]}`] : undefined;
}
