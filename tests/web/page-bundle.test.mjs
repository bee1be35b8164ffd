import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test, { after } from "node:test";
import { pathToFileURL } from "node:url";

import { bundleModule, bundlePage, ownModuleScripts } from "../../tools/page-bundle.mjs";

const made = [];
after(() => made.forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })));

function tree(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "bundle-"));
  made.push(dir);
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

// A page script with what the joined file must keep: evaluation order (a log
// each module appends to), a cycle, a live binding changed after import, a
// module imported twice, and namespace re-exports for automation.
const MODULES = {
  "web/main.js": [
    'import { log } from "./lib/log.js";',
    'import { a } from "./lib/a.js";',
    'import { count, bump } from "./lib/counter.js";',
    'import "./lib/side.js";',
    'export * as counter from "./lib/counter.js";',
    'log.push("main");',
    "bump();",
    "export const seen = { a, count: () => count, log };",
  ].join("\n"),
  "web/lib/log.js": "export const log = [];",
  "web/lib/a.js": [
    'import { log } from "./log.js";',
    'import { b } from "./b.js";',
    'log.push("a");',
    "export const a = () => `a${b()}`;",
  ].join("\n"),
  "web/lib/b.js": [
    'import { log } from "./log.js";',
    'import { a } from "./a.js";',
    'log.push("b");',
    'export const b = () => "b";',
    "export const viaCycle = () => a();",
  ].join("\n"),
  "web/lib/counter.js": "export let count = 0;\nexport function bump() {\n  count++;\n}",
  "web/lib/side.js": 'import { log } from "./log.js";\nlog.push("side");',
  "web/page.html": [
    '<script src="../build/engine.mjs" type="module"></script>',
    '<script src="main.js" type="module"></script>',
    '<script src="quellin://localhost/x.js" type="module"></script>',
  ].join("\n"),
};

test("the joined page script runs as its modules would", async () => {
  const root = tree(MODULES);
  const { text, inputs } = bundleModule(path.join(root, "web/main.js"), root);
  assert.deepEqual([...inputs].sort(), [
    "web/lib/a.js",
    "web/lib/b.js",
    "web/lib/counter.js",
    "web/lib/log.js",
    "web/lib/side.js",
    "web/main.js",
  ]);
  assert.doesNotMatch(text, /^\s*(import|export)\s.*from\s/m, "no import is left to fetch");
  const file = path.join(root, "out.mjs");
  fs.writeFileSync(file, text);
  const page = await import(pathToFileURL(file).href);
  assert.deepEqual(page.seen.log, ["b", "a", "side", "main"]);
  assert.equal(page.seen.a(), "ab");
  assert.equal(page.seen.count(), 1, "a live binding still follows its module");
  page.counter.bump();
  assert.equal(page.counter.count, 2, "the namespace is the page's own instance");
});

test("only the page's own module scripts are joined; a missing import stops the build", () => {
  const root = tree(MODULES);
  const html = path.join(root, "web/page.html");
  assert.deepEqual(ownModuleScripts(fs.readFileSync(html, "utf8"), html), ["main.js"]);
  assert.deepEqual([...bundlePage(html, root).keys()], ["web/main.js"]);

  const broken = tree({ "web/main.js": 'import { x } from "./gone.js";' });
  assert.throws(
    () => bundleModule(path.join(broken, "web/main.js"), broken),
    /web\/main\.js: .*gone\.js/,
  );
});

test("two module scripts of one page may not share a module", () => {
  const root = tree({
    "one.js": 'import "./shared.js";',
    "two.js": 'import "./shared.js";',
    "shared.js": "globalThis.loaded = (globalThis.loaded ?? 0) + 1;",
    "page.html":
      '<script src="one.js" type="module"></script>\n<script src="two.js" type="module"></script>',
  });
  assert.throws(
    () => bundlePage(path.join(root, "page.html"), root),
    /one\.js and two\.js both import shared\.js/,
  );
});
