// Find All's excerpts and list keys, internal link addresses and
// destinations, and the per-tab history of places links took the reader.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  PlaceHistory,
  countLabel,
  destinationXY,
  excerpt,
  moveSelection,
  parseLinkHref,
  searchKey,
  visibleRange,
} from "../../src/web/quellin/find-logic.js";

describe("excerpt", () => {
  const words = (n, from = 0) =>
    Array.from({ length: n }, (_, i) => `w${String(i + from).padStart(2, "0")}`).join(" ");

  it("keeps about forty characters each side, cut at a word, with ellipses where it stops short", () => {
    const text = `${words(20)} NEEDLE ${words(20, 20)}`;
    const at = text.indexOf("NEEDLE");
    const { before, match, after } = excerpt(text, at, 6);
    assert.equal(match, "NEEDLE");
    assert.ok(before.startsWith("\u2026w"), before);
    assert.ok(after.endsWith("\u2026"), after);
    // Whole words only at both cuts.
    assert.match(before, /^\u2026(w\d\d )+$/);
    assert.match(after, /^( w\d\d)+\u2026$/);
    const beforeLength = before.length - 1;
    assert.ok(beforeLength >= 27 && beforeLength <= 41, `${beforeLength} characters before`);
  });

  it("shows the page's ends without ellipses and collapses line ends", () => {
    const text = "Short\nline with a  match\nhere";
    assert.deepEqual(excerpt(text, text.indexOf("match"), 5), {
      before: "Short line with a ",
      match: "match",
      after: " here",
    });
  });

  it("copes with a match at the very start and end, and with indices past the text", () => {
    assert.deepEqual(excerpt("match", 0, 5), { before: "", match: "match", after: "" });
    assert.deepEqual(excerpt("abc", 10, 4), { before: "abc", match: "", after: "" });
    assert.deepEqual(excerpt(undefined, 0, 1), { before: "", match: "", after: "" });
  });
});

describe("result list", () => {
  it("moves the selection with the arrow, page and end keys, within the list", () => {
    const cases = [
      ["ArrowDown", -1, 5, 0],
      ["ArrowDown", 4, 5, 4],
      ["ArrowUp", -1, 5, 4],
      ["ArrowUp", 0, 5, 0],
      ["PageDown", 1, 30, 11],
      ["PageUp", 3, 30, 0],
      ["Home", 3, 5, 0],
      ["End", 0, 5, 4],
      ["ArrowDown", -1, 0, null],
      ["a", 1, 5, null],
    ];
    for (const [key, current, count, expected] of cases) {
      assert.equal(moveSelection(key, current, count), expected, `${key} from ${current}`);
    }
  });

  it("draws the rows in sight and a few around them", () => {
    // [scrollTop, view height, row height, rows] and the rows drawn.
    const cases = [
      { list: [0, 580, 58, 1000], drawn: [0, 15] },
      { list: [5800, 580, 58, 1000], drawn: [95, 115] },
      { list: [57000, 580, 58, 1000], drawn: [977, 998] },
      { list: [57420, 580, 58, 1000], drawn: [985, 1000] },
      { list: [0, 580, 58, 3], drawn: [0, 3] },
      { list: [0, 580, 58, 0], drawn: [0, 0] },
      { list: [99999, 580, 58, 10], drawn: [10, 10] },
    ];
    for (const { list, drawn } of cases) {
      assert.deepEqual(visibleRange(...list), drawn, JSON.stringify(list));
    }
  });

  it("heads the list with the count, and says when it is still searching", () => {
    assert.equal(countLabel(1), "1 match");
    assert.equal(countLabel(12345), "12,345 matches");
    assert.equal(countLabel(3, { documents: 2 }), "3 matches in 2 documents");
    assert.equal(countLabel(7, { done: false }), "Searching\u2026 7 matches so far");
  });

  it("tells searches apart by query and the three matching options, not by highlighting", () => {
    const base = { query: "x", caseSensitive: false, entireWord: false, matchDiacritics: false };
    assert.equal(searchKey(base), searchKey({ ...base, highlightAll: true }));
    for (const change of [
      { query: "y" },
      { caseSensitive: true },
      { entireWord: true },
      { matchDiacritics: true },
    ]) {
      assert.notEqual(searchKey(base), searchKey({ ...base, ...change }), JSON.stringify(change));
    }
  });
});

describe("internal links", () => {
  it("reads named and explicit destinations and page parameters from pdf.js's link addresses", () => {
    const explicit = [{ num: 12, gen: 0 }, { name: "XYZ" }, 72, 700, null];
    const cases = [
      ["#chapter.2", { named: "chapter.2" }],
      [`#${escape("cite.Knuth84")}`, { named: "cite.Knuth84" }],
      [`#${escape(JSON.stringify(explicit))}`, { explicit }],
      ["quellin-file://x/doc.pdf#page=3&zoom=auto", { page: 3 }],
      ["#page=0", null],
      ["#", null],
      ["#%5Bbroken", null],
      ["https://example.com/", null],
      ["", null],
    ];
    for (const [href, expected] of cases) {
      assert.deepEqual(parseLinkHref(href), expected, href);
    }
  });

  it("finds where each kind of destination puts the view's top left corner", () => {
    const ref = { num: 1, gen: 0 };
    const cases = [
      [[ref, { name: "XYZ" }, 72, 700, 0], { x: 72, y: 700 }],
      [[ref, { name: "XYZ" }, null, 500, null], { x: null, y: 500 }],
      [[ref, { name: "FitH" }, 640], { x: null, y: 640 }],
      [[ref, { name: "FitBV" }, 30], { x: 30, y: null }],
      [[ref, { name: "FitR" }, 10, 20, 300, 400], { x: 10, y: 400 }],
      [[ref, { name: "Fit" }], { x: null, y: null }],
      [[ref, { name: "XYZ" }, "a", Number.NaN], { x: null, y: null }],
      ["named", { x: null, y: null }],
    ];
    for (const [dest, expected] of cases) {
      assert.deepEqual(destinationXY(dest), expected, JSON.stringify(dest));
    }
  });
});

describe("PlaceHistory", () => {
  it("goes back and forward through followed links, per tab", () => {
    const history = new PlaceHistory();
    history.followed(1, "a");
    history.followed(1, "b");
    history.followed(2, "x");
    assert.equal(history.back(1, "c"), "b");
    assert.equal(history.back(1, "b"), "a");
    assert.equal(history.back(1, "a"), null, "nothing before the first link");
    assert.equal(history.forward(1, "a"), "b");
    assert.equal(history.forward(1, "b"), "c");
    assert.equal(history.forward(1, "c"), null);
    assert.deepEqual(history.canGo(2), { back: true, forward: false });
    assert.equal(history.back(2, "y"), "x");
  });

  it("drops the way forward when a new link is followed, and forgets closed tabs", () => {
    const history = new PlaceHistory(2);
    history.followed(1, "a");
    history.followed(1, "b");
    history.followed(1, "c");
    assert.equal(history.back(1, "d"), "c");
    history.followed(1, "e");
    assert.deepEqual(history.canGo(1), { back: true, forward: false });
    assert.equal(history.back(1, "f"), "e");
    assert.equal(history.back(1, "e"), "b", "the oldest place beyond the limit is gone");
    assert.equal(history.back(1, "b"), null);
    history.forget(1);
    assert.deepEqual(history.tabIds(), []);
  });
});
