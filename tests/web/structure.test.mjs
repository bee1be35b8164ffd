// The DOM fake installs `document` as a global.
import assert from "node:assert/strict";
import test from "node:test";

import { installDom } from "./lib/fake-dom.mjs";

installDom();
const { nameHeadings } = await import("../../src/web/quellin/structure.js");

function span(attributes, ...children) {
  const element = document.createElement("span");
  for (const [name, value] of Object.entries(attributes)) {
    element.setAttribute(name, value);
  }
  element.append(...children);
  return element;
}

test("headings that own text are labelled by it; other elements and labelled headings are left alone", () => {
  const h1 = span({ role: "heading", "aria-level": "1", "aria-owns": "p1_mc0" });
  const paragraph = span({ "aria-owns": "p1_mc1" });
  const h2 = span({ role: "heading", "aria-level": "2", "aria-owns": "p1_mc2 p1_mc3" });
  const titled = span({ role: "heading", "aria-owns": "p1_mc4", "aria-label": "Summary" });
  const empty = span({ role: "heading" });
  const tree = span({ class: "structTree" }, h1, span({}, paragraph, h2), titled, empty);
  assert.equal(nameHeadings(tree), 2);
  assert.deepEqual(
    [h1, paragraph, h2, titled, empty].map((e) => e.getAttribute("aria-labelledby")),
    ["p1_mc0", null, "p1_mc2 p1_mc3", null, null],
  );
  // Once only: a second pass over the same layer changes nothing.
  assert.equal(nameHeadings(tree), 0);
  assert.equal(nameHeadings(null), 0);
  assert.equal(nameHeadings(document.createTextNode("text")), 0);
});
