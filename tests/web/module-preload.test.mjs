import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test, { after } from "node:test";

import { moduleTree, withModulePreloads } from "../../tools/module-preload.mjs";

const made = [];
after(() => made.forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })));

function tree(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "preload-"));
  made.push(dir);
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

const MODULES = {
  "main.js": [
    'import { a } from "./lib/a.js";',
    "import {",
    "  b,",
    "  c,",
    '} from "./lib/b.js";',
    'import "./side.js";',
    'export { d } from "./lib/d.js";',
    'const notAnImport = "./lib/ghost.js";',
    "export const later = () => import('./lib/lazy.js');",
  ].join("\n"),
  "lib/a.js": 'import { b } from "./b.js";\nexport const a = 1;',
  "lib/b.js": 'import { a } from "./a.js";\nexport const b = 2, c = 3;',
  "lib/d.js": 'import { shared } from "../shared.js";\nexport const d = shared;',
  "shared.js": "export const shared = 4;",
  "side.js": "globalThis.side = true;",
  "other.js": 'import { shared } from "./shared.js";\nimport { own } from "./own.js";',
  "own.js": "export const own = 5;",
};

test("the tree holds every static import once, deepest first, and nothing else", () => {
  const dir = tree(MODULES);
  assert.deepEqual(moduleTree(path.join(dir, "main.js"), dir), [
    "lib/b.js",
    "lib/a.js",
    "side.js",
    "shared.js",
    "lib/d.js",
  ]);
});

test("an import of a missing file stops the build with its names", () => {
  const dir = tree({ "main.js": 'import { x } from "./gone.js";' });
  assert.throws(() => moduleTree(path.join(dir, "main.js"), dir), /main\.js imports \.\/gone\.js/);
});

test("the page lists each module once, after the first script that needs it", () => {
  const dir = tree(MODULES);
  const html = [
    "<head>",
    '    <script src="../build/engine.mjs" type="module"></script>',
    '    <script src="main.js" type="module"></script>',
    '  <script src="other.js" type="module"></script>',
    "</head>",
    "",
  ].join("\n");
  const out = withModulePreloads(html, path.join(dir, "page.html"));
  const link = (indent, href) => `${indent}<link rel="modulepreload" href="${href}" />`;
  assert.deepEqual(out.split("\n"), [
    "<head>",
    '    <script src="../build/engine.mjs" type="module"></script>',
    '    <script src="main.js" type="module"></script>',
    ...["lib/b.js", "lib/a.js", "side.js", "shared.js", "lib/d.js"].map((h) => link("    ", h)),
    '  <script src="other.js" type="module"></script>',
    link("  ", "own.js"),
    "</head>",
    "",
  ]);
});
