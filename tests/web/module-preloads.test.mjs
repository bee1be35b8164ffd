/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The page names every one of its modules for preloading, so that the browser asks for the whole
// import tree at once instead of one level at a time.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { PRELOAD_MARK, withModulePreloads } from "../../tools/module-preloads.mjs";

const WEB = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "web");

describe("module preloads", () => {
  const page = withModulePreloads(
    fs.readFileSync(path.join(WEB, "viewer.html"), "utf8"),
    path.join(WEB, "quellin"),
  );
  const preloaded = [...page.matchAll(/<link rel="modulepreload" href="quellin\/([^"]+)" \/>/g)];

  it("names each module of the page once, before the entry script, and leaves no mark", () => {
    const modules = fs.readdirSync(path.join(WEB, "quellin")).filter((n) => n.endsWith(".js"));
    assert.deepEqual(preloaded.map((m) => m[1]).sort(), modules.sort());
    assert.ok(preloaded.at(-1).index < page.indexOf('<script src="quellin.js"'));
    assert.equal(page.includes(PRELOAD_MARK), false);
  });

  it("keeps a page without the mark as it is", () => {
    const text = "<html><head></head></html>";
    assert.equal(withModulePreloads(text, path.join(WEB, "quellin")), text);
  });
});
