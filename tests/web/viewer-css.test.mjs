import assert from "node:assert/strict";
import fs from "node:fs";
import test from "node:test";

import { REWRITES, rewriteViewerCss } from "../../tools/viewer-css.mjs";

const VIEWER_CSS = new URL(
  "../../node_modules/ng2-pdfjs-viewer/pdfjs/web/viewer.css",
  import.meta.url,
);

// A `&` inside the parentheses of a `:has()` (one level of nested ones
// allowed, as in `:has(> :is(a, b) &)`).
const NESTING_IN_HAS = /:has\((?:[^(){}]|\([^(){}]*\))*&/g;

test("the shipped viewer sheet keeps no nesting selector inside :has()", () => {
  const original = fs.readFileSync(VIEWER_CSS, "utf8");
  assert.equal(original.match(NESTING_IN_HAS)?.length, REWRITES.length);
  const rewritten = rewriteViewerCss(original);
  assert.deepEqual(rewritten.match(NESTING_IN_HAS), null);
  const tail = rewritten.trimEnd().split("\n").slice(-REWRITES.length);
  assert.deepEqual(
    tail,
    REWRITES.map(({ flat }) => flat),
  );
});

test("a sheet without a rule to rewrite, or with it twice, stops the build", () => {
  const rule = { nested: ".a:has(>&.b){x:y}", flat: ".a:has(>#p.b){x:y}" };
  for (const [text, found] of [
    ["#p{color:red}", 0],
    ["#p{.a:has(>&.b){x:y}}#q{.a:has(>&.b){x:y}}", 2],
  ]) {
    assert.throws(() => rewriteViewerCss(text, [rule]), new RegExp(`found ${found}$`));
  }
  assert.equal(rewriteViewerCss("#p{.a:has(>&.b){x:y}}", [rule]), "#p{}\n.a:has(>#p.b){x:y}\n");
});
