#!/usr/bin/env node
/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Builds the application's pdf.js engine modules:
//
//   node tools/engine/build-engine.mjs [--minify] OUTDIR
//
// writes OUTDIR/build/pdf.mjs and OUTDIR/build/pdf.worker.mjs from the unminified modules of the
// installed pdfjs-dist, which patch-package has already hooked at install time. The hooks call
// functions that live in our own sources under engine/; this step splices those sources into the
// modules' scope (they use the bundle's internal classes directly) and puts the polyfill block,
// copied verbatim from src/web/polyfills.js, as the worker's first statement, right after
// pdf.js's licence header, so that the page's and the worker's polyfills can never differ.
//
// With --minify (as the application ships them) the modules lose their comments and layout:
// pdf.js's are mostly indentation and comments, which the web view reads through in full before
// the first page can be drawn. The worker module of 2.2 MB becomes 1.6 MB and starts in two
// thirds of the time. Names are kept, so messages and stack traces still read as pdf.js's.
//
// Only Node's standard library and esbuild (a development dependency) are used, so the step runs
// on a clean checkout after `npm ci`.

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

// Section comments of pdf.js's bundle that anchor the splices. Code spliced before the entry
// section runs after every pdf.js declaration it refers to has been evaluated.
const FIRST_SECTION = "\n;// ./src/shared/util.js\n";
const WORKER_ENTRY_SECTION = "\n;// ./src/pdf.worker.js\n";
const DISPLAY_ENTRY_SECTION = "\n;// ./src/pdf.js\n";

// Each hook the patch adds, by the module it must appear in. A missing hook means the patch was
// not applied (for instance `npm install --ignore-scripts`); failing here beats a broken save.
const MODULES = [
  {
    name: "pdf.mjs",
    sourceDir: "engine/display",
    entrySection: DISPLAY_ENTRY_SECTION,
    hooks: [
      "quellinOutlineEditFields(editSet)",
      "params.sanitize = true",
      "params.withEdits = true",
      "if (!options?.copy) {",
      "_worker?.ownsThread",
      "worker.ownerTask = task",
      'this._capability.reject(new Error("Loading aborted"))',
      "quellinStampAuthor(serialized, val)",
      "Object.assign(params, quellinOutlineEditFields(options))",
    ],
    polyfills: false,
  },
  {
    name: "pdf.worker.mjs",
    sourceDir: "engine/worker",
    entrySection: WORKER_ENTRY_SECTION,
    hooks: [
      "await quellinRewriteOutline({",
      "sanitize: sanitize === true",
      "quellinSanitizedOutlineAction(",
      "quellinTopFieldAncestor(fieldRef, parentRef, xref)",
      "await quellinSanitizeDict(dict, xref)",
      "await quellinDocumentWithEdits(handler, pdfManager, annotationStorage)",
      "quellinStampModified(annotationDict, annotation)",
      "await quellinCombineOutline(this, allDocumentData, pageInfos, primaryDocument)",
    ],
    polyfills: true,
  },
];

function readSources(dir) {
  const absolute = path.join(REPO_ROOT, dir);
  return fs
    .readdirSync(absolute)
    .filter((name) => name.endsWith(".js"))
    .sort()
    .map((name) => ({
      label: `${dir}/${name}`,
      text: fs.readFileSync(path.join(absolute, name), "utf8"),
    }));
}

function insertBefore(text, anchor, insertion, what) {
  const at = text.indexOf(anchor);
  if (at < 0 || text.indexOf(anchor, at + 1) >= 0) {
    throw new Error(`${what}: expected exactly one "${anchor.trim()}" section in pdf.js's bundle`);
  }
  return text.slice(0, at) + insertion + text.slice(at);
}

function ensureTrailingNewline(text) {
  return text.endsWith("\n") ? text : `${text}\n`;
}

/** Returns the spliced text of one module. */
function spliceModule(module, pdfjsBuildDir, polyfillsText) {
  let text = fs.readFileSync(path.join(pdfjsBuildDir, module.name), "utf8");
  for (const hook of module.hooks) {
    if (!text.includes(hook)) {
      throw new Error(
        `${module.name} lacks the engine hook "${hook}": the pdfjs-dist patch is not applied ` +
          "(run `npm ci`, which runs patch-package)",
      );
    }
  }

  const sources = readSources(module.sourceDir);
  const engine = sources
    .map(({ label, text: source }) => `\n;// quellin: ${label}\n${ensureTrailingNewline(source)}`)
    .join("");
  text = insertBefore(text, module.entrySection, engine, module.name);

  if (module.polyfills) {
    // The licence header and pdf.js's version comment stay first; comments are not statements.
    const block = `\n// quellin: src/web/polyfills.js\n${ensureTrailingNewline(polyfillsText)}`;
    text = insertBefore(text, FIRST_SECTION, block, module.name);
  }

  // The bundle's source map describes the unspliced file and is not shipped.
  return text.replace(/\n\/\/# sourceMappingURL=\S+\s*$/, "\n");
}

// pdf.js's licence header, the module's first comment, and the version comment after it: they
// stay first, as in pdf.js's own minified builds.
const LICENCE_HEADER =
  /^\/\*\*\n \* @licstart[\s\S]*?\*\/\n(?:\n?\/\*\*\n \* pdfjsVersion[\s\S]*?\*\/\n)?/;

/** The module without comments and layout, its licence header first; the code is unchanged. */
function minifyModule(text, name) {
  const header = LICENCE_HEADER.exec(text)?.[0];
  if (!header) {
    throw new Error(`${name}: pdf.js's licence header is not where it was`);
  }
  const esbuild = createRequire(import.meta.url)("esbuild");
  const { code } = esbuild.transformSync(text.slice(header.length), {
    loader: "js",
    sourcefile: name,
    target: "esnext",
    charset: "utf8",
    minifyWhitespace: true,
    minifySyntax: true,
    legalComments: "none",
  });
  return header + code;
}

/**
 * Writes OUTDIR/build/pdf.mjs and OUTDIR/build/pdf.worker.mjs; returns their paths. A file whose
 * bytes would not change is left alone (its time stamp too, so the bundle is not packed again);
 * others are written under a temporary name and renamed, so a reader never sees half a file.
 */
export function buildEngine(outDir, { pdfjsBuildDir, minify = false } = {}) {
  pdfjsBuildDir ??= path.join(REPO_ROOT, "node_modules", "pdfjs-dist", "build");
  const polyfillsText = fs.readFileSync(path.join(REPO_ROOT, "src", "web", "polyfills.js"), "utf8");
  // Every module is built before the first is written, so a failure leaves no mixed pair.
  const texts = MODULES.map((module) => {
    const text = spliceModule(module, pdfjsBuildDir, polyfillsText);
    return minify ? minifyModule(text, module.name) : text;
  });
  const targetDir = path.join(path.resolve(outDir), "build");
  fs.mkdirSync(targetDir, { recursive: true });
  const written = {};
  for (const [i, module] of MODULES.entries()) {
    const text = texts[i];
    const target = path.join(targetDir, module.name);
    written[module.name] = target;
    if (fs.existsSync(target) && fs.readFileSync(target, "utf8") === text) {
      continue;
    }
    const temporary = `${target}.${process.pid}.tmp`;
    fs.writeFileSync(temporary, text);
    fs.renameSync(temporary, target);
  }
  return written;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  const args = process.argv.slice(2);
  const minify = args[0] === "--minify";
  const [outDir, ...rest] = minify ? args.slice(1) : args;
  if (!outDir || rest.length > 0) {
    console.error("usage: node tools/engine/build-engine.mjs [--minify] OUTDIR");
    process.exit(2);
  }
  try {
    const written = buildEngine(outDir, { minify });
    for (const file of Object.values(written)) {
      console.log(`wrote ${path.relative(process.cwd(), file)}`);
    }
  } catch (error) {
    console.error(`build-engine: ${error.message}`);
    process.exit(1);
  }
}
