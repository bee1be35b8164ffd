#!/usr/bin/env node
// Assembles the content directory src/ that the asset packer turns into the
// bundle compiled into the executable. Our own files (the page, the page
// script, style sheets, brand images, locale/locale.json) are committed in
// src/; this script copies in the pdf.js files from node_modules, exactly the
// groups the application serves and nothing else, so the bundle never grows a
// file by accident (the scripting sandbox and its QuickJS engine, other
// locales and the Angular wrapper of the viewer package stay out).
//
// Run from the repository root after `npm ci`: `node tools/assemble-content.mjs`.
// Files whose bytes are unchanged are not rewritten, so an unchanged tree
// keeps its time stamps and the packer does not run again.

import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";

import { buildEngine } from "./engine/build-engine.mjs";
import { writeFallback } from "./lightdark-fallback.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const CONTENT = path.join(ROOT, "src");
const PDFJS = path.join(ROOT, "node_modules", "pdfjs-dist");
const VIEWER = path.join(ROOT, "node_modules", "ng2-pdfjs-viewer", "pdfjs", "web");

// Whole folders copied from pdfjs-dist, with the number of files each must
// hold. A different count means the installed pdf.js is not the pinned one.
const FOLDERS = [
  { from: path.join(PDFJS, "cmaps"), to: "web/cmaps", count: 169 },
  { from: path.join(PDFJS, "web", "images"), to: "web/images", count: 78 },
  { from: path.join(PDFJS, "standard_fonts"), to: "web/standard_fonts", count: 16 },
  // The QuickJS engine (quickjs-eval.*) only serves PDF scripting, which the
  // page switches off, so it is not shipped.
  {
    from: path.join(PDFJS, "wasm"),
    to: "web/wasm",
    count: 11,
    skip: (name) => name.startsWith("quickjs-eval."),
  },
  { from: path.join(PDFJS, "iccs"), to: "web/iccs", count: 2 },
];

// Single files. The viewer application comes from the viewer package; only
// these three of its files are used (its viewer.html body markup is kept,
// edited, in src/web/viewer.html).
const FILES = [
  { from: path.join(VIEWER, "viewer.mjs"), to: "web/viewer.mjs" },
  { from: path.join(VIEWER, "viewer.css"), to: "web/viewer.css" },
  { from: path.join(VIEWER, "locale", "en-US", "viewer.ftl"), to: "web/locale/en-US/viewer.ftl" },
  { from: path.join(PDFJS, "LICENSE"), to: "LICENSE.pdfjs.txt" },
];

const ENGINE_FILES = ["build/pdf.mjs", "build/pdf.worker.mjs"];

// Committed files of the application itself. They are checked, not copied.
const OWN_FILES = [
  "web/viewer.html",
  "web/quellin.js",
  "web/quellin.css",
  "web/quellin.lightdark-fallback.css",
  "web/viewer.lightdark-fallback.css",
  "web/polyfills.js",
  "web/locale/locale.json",
  "brand/icon.png",
  "brand/logo.png",
  "brand/arlen.png",
  "brand/donation.png",
];

// Style sheets and their generated light/dark fallback sheets (committed, and
// regenerated here so that they never drift from their sheets).
const FALLBACK_SHEETS = [
  ["web/viewer.css", "web/viewer.lightdark-fallback.css"],
  ["web/quellin.css", "web/quellin.lightdark-fallback.css"],
];

// Folders that hold nothing but assembled pdf.js files; anything else found in
// them is stale and removed.
const MANAGED_DIRS = [...FOLDERS.map((f) => f.to), "web/locale/en-US", "build"];

const EXPECTED_TOTAL = 293;

let copied = 0;
let removed = 0;

function fail(message) {
  console.error(`assemble-content: ${message}`);
  process.exit(1);
}

function sameBytes(a, b) {
  try {
    const statB = fs.statSync(b);
    if (!statB.isFile() || statB.size !== fs.statSync(a).size) {
      return false;
    }
    return fs.readFileSync(a).equals(fs.readFileSync(b));
  } catch {
    return false;
  }
}

function copyIfChanged(from, relTo) {
  if (!fs.existsSync(from)) {
    fail(`missing ${path.relative(ROOT, from)}; run npm ci first`);
  }
  const to = path.join(CONTENT, relTo);
  if (sameBytes(from, to)) {
    return;
  }
  fs.mkdirSync(path.dirname(to), { recursive: true });
  // Copy through a temporary name so an interrupted run never leaves a
  // half-written file that a later run would treat as up to date. The name
  // starts with a dot, so the packer would not take a leftover into the bundle.
  const tmp = path.join(path.dirname(to), `.${path.basename(to)}.tmp-assemble`);
  fs.copyFileSync(from, tmp);
  fs.renameSync(tmp, to);
  copied++;
}

// Lists the files under a directory as paths relative to `base`, with "/".
function listFiles(dir, base = dir) {
  if (!fs.existsSync(dir)) {
    return [];
  }
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      out.push(...listFiles(full, base));
    } else {
      out.push(path.relative(base, full).split(path.sep).join("/"));
    }
  }
  return out.sort();
}

function removeStale(expected) {
  for (const dir of MANAGED_DIRS) {
    for (const rel of listFiles(path.join(CONTENT, dir), CONTENT)) {
      if (!expected.has(rel)) {
        fs.rmSync(path.join(CONTENT, rel), { force: true });
        removed++;
      }
    }
  }
  // Other locales never belong in the bundle.
  const localeDir = path.join(CONTENT, "web", "locale");
  if (fs.existsSync(localeDir)) {
    for (const entry of fs.readdirSync(localeDir, { withFileTypes: true })) {
      if (entry.isDirectory() && entry.name !== "en-US") {
        fs.rmSync(path.join(localeDir, entry.name), { recursive: true, force: true });
        removed++;
      }
    }
  }
}

function main() {
  const expected = new Set();

  for (const folder of FOLDERS) {
    if (!fs.existsSync(folder.from)) {
      fail(`missing ${path.relative(ROOT, folder.from)}; run npm ci first`);
    }
    const names = listFiles(folder.from).filter((name) => !folder.skip?.(name));
    if (names.length !== folder.count) {
      fail(`${path.relative(ROOT, folder.from)} has ${names.length} files, expected ${folder.count}`);
    }
    for (const name of names) {
      const rel = `${folder.to}/${name}`;
      copyIfChanged(path.join(folder.from, name), rel);
      expected.add(rel);
    }
  }
  for (const file of FILES) {
    copyIfChanged(file.from, file.to);
    expected.add(file.to);
  }
  // The engine modules are pdf.js's own, with our engine sources spliced in.
  try {
    buildEngine(CONTENT);
  } catch (error) {
    fail(error.message);
  }
  ENGINE_FILES.forEach((rel) => expected.add(rel));

  removeStale(expected);

  for (const [sheet, fallback] of FALLBACK_SHEETS) {
    if (fs.existsSync(path.join(CONTENT, sheet))) {
      if (writeFallback(path.join(CONTENT, sheet), path.join(CONTENT, fallback))) {
        console.log(`assemble-content: regenerated src/${fallback}`);
      }
    }
  }

  const missingOwn = OWN_FILES.filter((rel) => !fs.existsSync(path.join(CONTENT, rel)));
  for (const rel of missingOwn) {
    console.warn(`assemble-content: warning: src/${rel} is missing`);
  }
  const total = listFiles(CONTENT).length;
  const summary = `${total} files in src/ (${copied} copied, ${removed} stale removed)`;
  if (total !== EXPECTED_TOTAL) {
    console.warn(`assemble-content: ${summary}; the application ships ${EXPECTED_TOTAL}`);
  } else {
    console.log(`assemble-content: ${summary}`);
  }
}

main();
