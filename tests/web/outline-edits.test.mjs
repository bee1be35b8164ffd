// The outline edit set of a tab, as plain data: what each edit does to the
// set and the unsaved mark, what a save carries, and when a load clears it.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  addBookmarkEdit,
  deleteOutlineItem,
  noteOutlineLoaded,
  noteOutlineSaved,
  outlineSaveOptions,
  MAX_OUTLINE_DEPTH,
  pruneOutline,
  removeAddedBookmark,
  renameBookmarkEdit,
} from "../../src/web/quellin/outline-edits.js";

const newTab = () => ({ bookmarks: [], deletedOutline: [], bookmarksDirty: false });

// A B(B1 B2(B2a)) C: paths [0] [1] [1,0] [1,1] [1,1,0] [2].
const OUTLINE = [
  { title: "A", items: [] },
  {
    title: "B",
    items: [
      { title: "B1", items: [] },
      { title: "B2", items: [{ title: "B2a", items: [] }] },
    ],
  },
  { title: "C" },
];

describe("edits and what a save carries", () => {
  const cases = [
    { what: "no tab", tab: null, carries: null },
    { what: "nothing edited", edits: [], carries: null, dirty: false },
    {
      what: "an added bookmark keeps its page and place; a place that is not a number is null",
      edits: [
        ["add", { pageNumber: 3, left: 10, top: 700 }],
        ["add", { pageNumber: 1, left: undefined, top: "7" }],
      ],
      carries: {
        newOutline: [
          { title: "Page 3", pageIndex: 2, left: 10, top: 700 },
          { title: "Page 1", pageIndex: 0, left: null, top: null },
        ],
        deleteOutline: null,
      },
      dirty: true,
    },
    {
      what: "deletions by path alone",
      edits: [
        ["delete", [1, 0]],
        ["delete", [2]],
      ],
      carries: { newOutline: null, deleteOutline: [[1, 0], [2]] },
      dirty: true,
    },
    {
      what: "renames are trimmed; a blank or unchanged title is no rename",
      edits: [
        ["add", { pageNumber: 2 }],
        ["rename", 0, "  Intro  ", true],
        ["rename", 0, "   ", false],
        ["rename", 0, "Intro", false],
      ],
      carries: {
        newOutline: [{ title: "Intro", pageIndex: 1, left: null, top: null }],
        deleteOutline: null,
      },
      dirty: true,
    },
    {
      what: "added and removed again leaves the tab clean",
      edits: [
        ["add", { pageNumber: 1 }],
        ["add", { pageNumber: 2 }],
        ["remove", 0],
        ["remove", 0],
      ],
      carries: null,
      dirty: false,
    },
  ];
  for (const { what, tab: given, edits = [], carries, dirty } of cases) {
    it(what, () => {
      const tab = given === null ? null : newTab();
      for (const [op, arg, title, changed] of edits) {
        if (op === "add") {
          assert.equal(addBookmarkEdit(tab, arg), tab.bookmarks.length - 1);
        } else if (op === "rename") {
          assert.equal(renameBookmarkEdit(tab, tab.bookmarks[arg], title), changed);
        } else if (op === "remove") {
          removeAddedBookmark(tab, arg);
        } else {
          deleteOutlineItem(tab, arg);
        }
      }
      assert.deepEqual(outlineSaveOptions(tab), carries);
      if (tab) {
        assert.equal(tab.bookmarksDirty, dirty);
      }
    });
  }

  it("hands out copies, so a save cannot change the set", () => {
    const tab = newTab();
    addBookmarkEdit(tab, { pageNumber: 1 });
    deleteOutlineItem(tab, [0]);
    const carried = outlineSaveOptions(tab);
    carried.newOutline[0].title = "changed";
    carried.deleteOutline[0].push(9);
    assert.deepEqual(outlineSaveOptions(tab), {
      newOutline: [{ title: "Page 1", pageIndex: 0, left: null, top: null }],
      deleteOutline: [[0]],
    });
  });

  it("a bookmark no longer in the set is not renamed", () => {
    const tab = newTab();
    addBookmarkEdit(tab, { pageNumber: 1 });
    const gone = tab.bookmarks[0];
    removeAddedBookmark(tab, 0);
    assert.equal(renameBookmarkEdit(tab, gone, "Late"), false);
    assert.equal(tab.bookmarksDirty, false);
  });
});

describe("the outline as loaded, without deleted items", () => {
  const titles = (items) =>
    items.map((i) => (i.items.length ? [i.title, titles(i.items)] : i.title));
  const paths = (records) => records.flatMap((r) => [r.path.join("."), ...paths(r.children)]);
  const cases = [
    [[], ["A", ["B", ["B1", ["B2", ["B2a"]]]], "C"], ["0", "1", "1.0", "1.1", "1.1.0", "2"]],
    [[[1]], ["A", "C"], ["0", "2"]],
    [[[1, 0]], ["A", ["B", [["B2", ["B2a"]]]], "C"], ["0", "1", "1.1", "1.1.0", "2"]],
    [
      [[1, 1, 0], [0]],
      [["B", ["B1", "B2"]], "C"],
      ["1", "1.0", "1.1", "2"],
    ],
  ];
  for (const [deleted, kept, keptPaths] of cases) {
    it(`deleting ${JSON.stringify(deleted)} keeps the paths as loaded`, () => {
      const result = pruneOutline(OUTLINE, deleted);
      assert.deepEqual(titles(result.kept), kept);
      assert.deepEqual(paths(result.records), keptPaths);
    });
  }

  it("an outline nested deeper than the call stack reaches prunes, shown down to the depth cap", () => {
    const depth = 50000;
    const root = { title: "0", items: [] };
    let item = root;
    for (let level = 1; level < depth; level++) {
      const child = { title: String(level), items: [] };
      item.items.push(child, { title: `${level} sibling`, items: [] });
      item = child;
    }
    const deepSibling = [0, ...Array(MAX_OUTLINE_DEPTH - 2).fill(0), 1];
    const { kept, records } = pruneOutline([root], [deepSibling]);
    let levels = 0;
    let last = null;
    for (let r = records; r.length > 0; r = r[0].children) {
      levels++;
      last = r;
    }
    assert.equal(levels, MAX_OUTLINE_DEPTH);
    assert.deepEqual(last[0].path, Array(MAX_OUTLINE_DEPTH).fill(0));
    let keptItem = kept[0];
    for (let level = 1; level < MAX_OUTLINE_DEPTH - 1; level++) {
      assert.equal(keptItem.items.length, 2);
      keptItem = keptItem.items[0];
    }
    assert.deepEqual(
      keptItem.items.map((i) => [i.title, i.items.length]),
      [[String(MAX_OUTLINE_DEPTH - 1), 0]],
      "the deleted sibling deep inside is gone, and nothing below the cap shows",
    );
  });

  it("an outline that is missing prunes to nothing, and the loaded items stay untouched", () => {
    assert.deepEqual(pruneOutline(null, [[0]]), { kept: [], records: [] });
    pruneOutline(OUTLINE, [[1, 0]]);
    assert.equal(OUTLINE[1].items.length, 2);
  });
});

describe("clearing after a save", () => {
  const cases = [
    { what: "the first load keeps the set", saved: null, loads: ["fp"], cleared: [false] },
    {
      what: "a load of another fingerprint clears it",
      saved: null,
      loads: ["fp", "other"],
      cleared: [false, true],
    },
    {
      what: "a save that rewrote the tab's file clears it on the next load, same fingerprint or not",
      saved: { reopened: true },
      loads: ["fp", "fp"],
      cleared: [false, true],
    },
    {
      what: "a save to another file leaves it to a later change of file",
      saved: { reopened: false },
      loads: ["fp", "fp"],
      cleared: [false, false],
    },
  ];
  for (const { what, saved, loads, cleared } of cases) {
    it(what, () => {
      const tab = newTab();
      addBookmarkEdit(tab, { pageNumber: 1 });
      const results = loads.map((fingerprint, i) => {
        if (i === 1 && saved) {
          noteOutlineSaved(tab, saved);
          assert.equal(tab.bookmarksDirty, false, "a save ends the unsaved mark");
        }
        return noteOutlineLoaded(tab, fingerprint);
      });
      assert.deepEqual(results, cleared);
      assert.equal(tab.bookmarks.length, cleared.at(-1) ? 0 : 1);
    });
  }
});
