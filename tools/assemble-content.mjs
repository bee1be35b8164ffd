#!/usr/bin/env node
// Assembles the content directory that the asset packer turns into the bundle
// compiled into the executable. It is build output and lives under the build
// folder; src/ holds only what we wrote.
//
//   node tools/assemble-content.mjs [OUTDIR]      (default: build/content)
//
// The content is:
// - every file under src/ (our page, page script, style sheets, brand images,
//   locale/locale.json), found by walking the folder: adding a file to src/
//   adds it to the bundle, with no list to keep. In HTML files the names the
//   host and the page share (@QUELLIN_...@, host/contract.json) are filled in.
//   Their module scripts are shipped each as one file, joined with every
//   module they import (tools/page-bundle.mjs); the joined modules are not
//   shipped on their own;
// - pdf.js's files from node_modules, exactly the groups the application
//   serves and nothing else, so the bundle never grows a file by accident (the
//   scripting sandbox and its QuickJS engine, other locales and the Angular
//   wrapper of the viewer package stay out);
// - the engine modules with our engine sources spliced in, minified, and the
//   generated light/dark fallback sheets.
//
// The viewer application and the engine come from two npm packages; the
// build stops unless both carry the same pdf.js version.
//
// Run from the repository root after `npm ci`. Files whose bytes are
// unchanged are not rewritten, so an unchanged tree keeps its time stamps and
// the packer does not run again; anything else found in OUTDIR is removed.

import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";

import { bakeLabels } from "./bake-labels.mjs";
import { contractNames, fillNames } from "./contract.mjs";
import { buildEngine } from "./engine/build-engine.mjs";
import { writeFallback } from "./lightdark-fallback.mjs";
import { bundlePage } from "./page-bundle.mjs";
import { rewriteViewerCss } from "./viewer-css.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const SOURCE = path.join(ROOT, "src");
const PDFJS = path.join(ROOT, "node_modules", "pdfjs-dist");
const VIEWER = path.join(ROOT, "node_modules", "ng2-pdfjs-viewer", "pdfjs", "web");

// Whole folders copied from pdfjs-dist.
const FOLDERS = [
  { from: path.join(PDFJS, "cmaps"), to: "web/cmaps" },
  { from: path.join(PDFJS, "web", "images"), to: "web/images" },
  { from: path.join(PDFJS, "standard_fonts"), to: "web/standard_fonts" },
  // The QuickJS engine (quickjs-eval.*) only serves PDF scripting, which the
  // page switches off, so it is not shipped.
  {
    from: path.join(PDFJS, "wasm"),
    to: "web/wasm",
    skip: (name) => name.startsWith("quickjs-eval."),
  },
  { from: path.join(PDFJS, "iccs"), to: "web/iccs" },
];

// Single files. The viewer application comes from the viewer package; only
// these three of its files are used (its viewer.html body markup is kept,
// edited, in src/web/viewer.html). Its style sheet is rewritten in places
// (tools/viewer-css.mjs).
const FILES = [
  { from: path.join(VIEWER, "viewer.mjs"), to: "web/viewer.mjs" },
  { from: path.join(VIEWER, "viewer.css"), to: "web/viewer.css", rewrite: rewriteViewerCss },
  { from: path.join(VIEWER, "locale", "en-US", "viewer.ftl"), to: "web/locale/en-US/viewer.ftl" },
  { from: path.join(PDFJS, "LICENSE"), to: "LICENSE.pdfjs.txt" },
];

// The viewer's English messages: the static labels of our pages are filled in
// from them (tools/bake-labels.mjs).
const LABELS = path.join(VIEWER, "locale", "en-US", "viewer.ftl");

const ENGINE_FILES = ["build/pdf.mjs", "build/pdf.worker.mjs"];

// Style sheets and the light/dark fallback sheets generated from them.
const FALLBACK_SHEETS = [
  ["web/viewer.css", "web/viewer.lightdark-fallback.css"],
  ["web/quellin.css", "web/quellin.lightdark-fallback.css"],
];

// Earlier builds assembled the content inside src/. Their outputs are removed
// from there once, so that they are not taken for our own files.
const OLD_OUTPUTS_IN_SRC = [
  "build",
  "LICENSE.pdfjs.txt",
  "web/viewer.mjs",
  "web/viewer.css",
  "web/cmaps",
  "web/images",
  "web/standard_fonts",
  "web/wasm",
  "web/iccs",
  "web/locale/en-US",
  "web/viewer.lightdark-fallback.css",
  "web/quellin.lightdark-fallback.css",
];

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

function copyIfChanged(from, to) {
  if (!fs.existsSync(from)) {
    fail(`missing ${path.relative(ROOT, from)}; run npm ci first`);
  }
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

// Writes `text` to `to` unless the file holds it already.
function writeIfChanged(text, to) {
  if (fs.existsSync(to) && fs.readFileSync(to, "utf8") === text) {
    return;
  }
  fs.mkdirSync(path.dirname(to), { recursive: true });
  const tmp = path.join(path.dirname(to), `.${path.basename(to)}.tmp-assemble`);
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, to);
  copied++;
}

// Lists the files under a directory as paths relative to `base`, with "/".
// Dot files (editor and version-control artefacts) are not content and are
// left out unless `dots` is set.
function listFiles(dir, base = dir, dots = false) {
  if (!fs.existsSync(dir)) {
    return [];
  }
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (!dots && entry.name.startsWith(".")) {
      continue;
    }
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      out.push(...listFiles(full, base, dots));
    } else {
      out.push(path.relative(base, full).split(path.sep).join("/"));
    }
  }
  return out.sort();
}

// The pdf.js version a module declares: the engine in its licence header
// ("pdfjsVersion = 6.0.227"), the minified viewer in the check it makes
// against the engine it runs with.
function pdfjsVersion(file, pattern) {
  const match = pattern.exec(fs.readFileSync(file, "utf8"));
  if (!match) {
    fail(`no pdf.js version found in ${path.relative(ROOT, file)}`);
  }
  return match.groups.version;
}

// The viewer and the engine come from two packages; a viewer built for
// another engine fails at run time, so a mismatch stops the build instead.
function checkSameVersion() {
  const engine = pdfjsVersion(
    path.join(PDFJS, "build", "pdf.mjs"),
    /^ \* pdfjsVersion = (?<version>\S+)$/m,
  );
  const viewer = pdfjsVersion(
    path.join(VIEWER, "viewer.mjs"),
    /const (\w+)="(?<version>[^"]+)";if\(\w+!==\1\)throw new Error\(`The API version/,
  );
  if (engine !== viewer) {
    fail(`the viewer is built for pdf.js ${viewer} but the engine is pdf.js ${engine}`);
  }
}

function removeOldOutputsInSource() {
  for (const rel of OLD_OUTPUTS_IN_SRC) {
    const full = path.join(SOURCE, rel);
    if (fs.existsSync(full)) {
      fs.rmSync(full, { recursive: true, force: true });
      console.log(`assemble-content: removed src/${rel}, left by an earlier build`);
    }
  }
}

function main() {
  const out = path.resolve(process.argv[2] ?? path.join(ROOT, "build", "content"));
  const expected = new Set();
  const claim = (rel, origin) => {
    if (expected.has(rel)) {
      fail(`${rel} comes both from src/ and from ${origin}; remove it from src/`);
    }
    expected.add(rel);
  };

  checkSameVersion();
  removeOldOutputsInSource();

  const names = contractNames();
  const sources = listFiles(SOURCE);
  const bundles = new Map();
  const joined = new Set();
  for (const rel of sources.filter((name) => name.endsWith(".html"))) {
    try {
      for (const [entry, { text, inputs }] of bundlePage(path.join(SOURCE, rel), SOURCE)) {
        bundles.set(entry, text);
        inputs.forEach((input) => joined.add(input));
      }
    } catch (error) {
      fail(`src/${rel}: ${error.message}`);
    }
  }
  const labels = fs.readFileSync(LABELS, "utf8");
  for (const rel of sources) {
    if (joined.has(rel) && !bundles.has(rel)) {
      continue;
    }
    claim(rel, "src/");
    if (bundles.has(rel)) {
      writeIfChanged(bundles.get(rel), path.join(out, rel));
    } else if (rel.endsWith(".html")) {
      try {
        const file = path.join(SOURCE, rel);
        const page = fillNames(fs.readFileSync(file, "utf8"), `src/${rel}`, names);
        writeIfChanged(bakeLabels(page, labels).html, path.join(out, rel));
      } catch (error) {
        fail(error.message);
      }
    } else {
      copyIfChanged(path.join(SOURCE, rel), path.join(out, rel));
    }
  }
  for (const folder of FOLDERS) {
    if (!fs.existsSync(folder.from)) {
      fail(`missing ${path.relative(ROOT, folder.from)}; run npm ci first`);
    }
    for (const name of listFiles(folder.from).filter((n) => !folder.skip?.(n))) {
      const rel = `${folder.to}/${name}`;
      claim(rel, path.relative(ROOT, folder.from));
      copyIfChanged(path.join(folder.from, name), path.join(out, rel));
    }
  }
  for (const file of FILES) {
    claim(file.to, path.relative(ROOT, file.from));
    if (file.rewrite) {
      try {
        writeIfChanged(file.rewrite(fs.readFileSync(file.from, "utf8")), path.join(out, file.to));
      } catch (error) {
        fail(error.message);
      }
    } else {
      copyIfChanged(file.from, path.join(out, file.to));
    }
  }
  // The engine modules are pdf.js's own, with our engine sources spliced in.
  try {
    buildEngine(out, { minify: true });
  } catch (error) {
    fail(error.message);
  }
  ENGINE_FILES.forEach((rel) => claim(rel, "the engine build"));

  for (const [sheet, fallback] of FALLBACK_SHEETS) {
    if (fs.existsSync(path.join(out, sheet))) {
      claim(fallback, "the fallback generator");
      writeFallback(path.join(out, sheet), path.join(out, fallback));
    }
  }

  for (const rel of listFiles(out, out, true)) {
    if (!expected.has(rel)) {
      fs.rmSync(path.join(out, rel), { force: true });
      removed++;
    }
  }
  const shown = path.relative(ROOT, out) || out;
  console.log(
    `assemble-content: ${expected.size} files in ${shown} (${copied} copied, ${removed} stale removed)`,
  );
}

main();
