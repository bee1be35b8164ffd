/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The engine build step: its command-line contract, the polyfill block as the worker's first
// statement, the minified form the application ships, and a clear failure when the pdfjs-dist
// patch is missing.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import { buildEngine } from "../../tools/engine/build-engine.mjs";
import { scratchDir } from "./harness.mjs";

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const PDFJS_BUILD = path.join(REPO_ROOT, "node_modules/pdfjs-dist/build");
const POLYFILLS = fs.readFileSync(path.join(REPO_ROOT, "src/web/polyfills.js"), "utf8");

/** The text with leading comments and white space removed: what the engine executes first. */
function firstCode(text) {
  return text.replace(/^(\s+|\/\*[\s\S]*?\*\/|\/\/[^\n]*\n)*/, "");
}

test("the command writes both modules; the worker runs the polyfills first", () => {
  const outDir = path.join(scratchDir, "cli");
  execFileSync(process.execPath, [path.join(REPO_ROOT, "tools/engine/build-engine.mjs"), outDir]);
  const worker = fs.readFileSync(path.join(outDir, "build/pdf.worker.mjs"), "utf8");
  const display = fs.readFileSync(path.join(outDir, "build/pdf.mjs"), "utf8");

  for (const text of [worker, display]) {
    assert.ok(text.startsWith("/**\n * @licstart"), "pdf.js's licence header stays first");
    assert.match(text, /http:\/\/www\.apache\.org\/licenses\/LICENSE-2\.0/);
    assert.doesNotMatch(text, /sourceMappingURL/);
  }
  assert.ok(firstCode(worker).startsWith(firstCode(POLYFILLS)), "the polyfill block comes first");
  assert.ok(worker.includes(POLYFILLS), "the block is the page's file, verbatim");
  assert.match(worker, /^async function quellinRewriteOutline\(/m);
  assert.match(worker, /^function quellinSanitizedOutlineAction\(/m);
  assert.match(display, /^function quellinOutlineEditFields\(/m);

  // The built worker loads and installs the APIs this Node lacks, such as Math.sumPrecise.
  const probe = execFileSync(
    process.execPath,
    [
      "--input-type=module",
      "-e",
      `await import(${JSON.stringify(path.join(outDir, "build/pdf.worker.mjs"))});
       console.log(typeof Math.sumPrecise, typeof Map.prototype.getOrInsertComputed);`,
    ],
    { encoding: "utf8" },
  );
  assert.equal(probe.trim(), "function function");
});

test("minified, as shipped: licence first, names kept, comments gone, the worker still loads", () => {
  const plainDir = path.join(scratchDir, "plain");
  const minDir = path.join(scratchDir, "min");
  buildEngine(plainDir);
  execFileSync(process.execPath, [
    path.join(REPO_ROOT, "tools/engine/build-engine.mjs"),
    "--minify",
    minDir,
  ]);
  for (const name of ["pdf.mjs", "pdf.worker.mjs"]) {
    const plain = fs.readFileSync(path.join(plainDir, "build", name), "utf8");
    const min = fs.readFileSync(path.join(minDir, "build", name), "utf8");
    const header = plain.slice(0, plain.indexOf("*/\n") + 3);
    assert.ok(min.startsWith(header), `${name}: pdf.js's licence header stays first, whole`);
    assert.ok(min.length < plain.length * 0.8, `${name}: ${min.length} of ${plain.length} bytes`);
    assert.ok(!min.slice(header.length).includes("// quellin:"), `${name}: no comments left`);
  }
  const worker = fs.readFileSync(path.join(minDir, "build/pdf.worker.mjs"), "utf8");
  assert.match(worker, /async function quellinRewriteOutline\(/, "our functions keep their names");
  const probe = execFileSync(
    process.execPath,
    [
      "--input-type=module",
      "-e",
      `const m = await import(${JSON.stringify(path.join(minDir, "build/pdf.worker.mjs"))});
       console.log(typeof Math.sumPrecise, typeof m.WorkerMessageHandler);`,
    ],
    { encoding: "utf8" },
  );
  assert.equal(probe.trim(), "function function");
});

test("an unpatched pdfjs-dist is refused and nothing is written", () => {
  const unpatched = path.join(scratchDir, "unpatched");
  fs.mkdirSync(unpatched);
  for (const name of ["pdf.mjs", "pdf.worker.mjs"]) {
    const text = fs.readFileSync(path.join(PDFJS_BUILD, name), "utf8");
    fs.writeFileSync(
      path.join(unpatched, name),
      text.replace("await quellinRewriteOutline({", "({"),
    );
  }
  const outDir = path.join(scratchDir, "refused");
  assert.throws(
    () => buildEngine(outDir, { pdfjsBuildDir: unpatched }),
    /lacks the engine hook "await quellinRewriteOutline\(\{": the pdfjs-dist patch is not applied/,
  );
  assert.ok(!fs.existsSync(path.join(outDir, "build")));
});
