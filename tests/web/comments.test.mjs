// The comments list's rules: which annotations are comments, how this
// session's edits replace the file's, the order, and PDF dates.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { collectComments, commentDate } from "../../src/web/quellin/comments.js";

const fileNote = (id, pageIndex, top, text, extra = {}) => ({
  id,
  pageIndex,
  subtype: "Text",
  rect: [10, top - 20, 30, top],
  contentsObj: { str: text },
  titleObj: { str: `author of ${id}` },
  modificationDate: "D:20240102030405Z",
  ...extra,
});

// An editor as pdf.js's annotation storage holds it.
const editor = ({ uid, fromFile = null, text = "", pageIndex = 0, top = 500, ...flags }) => ({
  annotationElementId: fromFile,
  hasComment: Boolean(text),
  deleted: false,
  hasEditedComment: false,
  hasDeletedComment: false,
  ...flags,
  getData: () => ({
    id: uid,
    pageIndex,
    rect: [0, top - 10, 10, top],
    contentsObj: { str: text },
    modificationDate: new Date(Date.UTC(2025, 0, 1)),
  }),
});

describe("comments list", () => {
  it("lists markup annotations with text in page order, top down", () => {
    const file = [
      fileNote("2R", 1, 700, "second page"),
      fileNote("3R", 0, 300, "lower"),
      fileNote("4R", 0, 700, "upper"),
      fileNote("5R", 0, 100, "  "),
      fileNote("6R", 0, 200, "a link", { subtype: "Link" }),
      fileNote("7R", 0, 200, "a popup", { subtype: "Popup" }),
      fileNote("8R", 0, 200, "a field", { subtype: "Widget" }),
      fileNote("9R", 0, 250, "a box of text", { subtype: "FreeText" }),
    ];
    assert.deepEqual(
      collectComments(file, []).map((c) => [c.text, c.author]),
      [
        ["upper", "author of 4R"],
        ["lower", "author of 3R"],
        ["a box of text", "author of 9R"],
        ["second page", "author of 2R"],
      ],
    );
  });

  it("this session's comments join the file's and replace those they change", () => {
    const file = [
      fileNote("1R", 0, 700, "kept"),
      fileNote("2R", 0, 600, "edited before"),
      fileNote("3R", 0, 500, "deleted"),
      fileNote("4R", 0, 400, "shown by an editor, untouched"),
      fileNote("5R", 0, 300, "changed in the annotation layer"),
    ];
    const storage = [
      ["e1", editor({ uid: "e1", text: "new one", top: 650 })],
      ["e2", editor({ uid: "e2", fromFile: "2R", text: "edited after", hasEditedComment: true })],
      ["e3", editor({ uid: "e3", fromFile: "3R", deleted: true })],
      ["e4", editor({ uid: "e4", fromFile: "4R" })],
      ["5R", { popup: { contents: "changed", deleted: false } }],
      ["e6", editor({ uid: "e6" })],
    ];
    const listed = collectComments(file, storage).map((c) => [c.text, c.author]);
    assert.deepEqual(listed, [
      ["kept", "author of 1R"],
      ["new one", ""],
      ["edited after", "author of 2R"],
      ["shown by an editor, untouched", "author of 4R"],
      ["changed", "author of 5R"],
    ]);
  });

  it("reads PDF dates with and without a time zone", () => {
    const cases = [
      ["D:20240102030405Z", "2024-01-02T03:04:05.000Z"],
      ["D:20240102030405+02'00'", "2024-01-02T01:04:05.000Z"],
      ["D:20240102030405-05'30", "2024-01-02T08:34:05.000Z"],
      ["D:2024", "2024-01-01T00:00:00.000Z"],
      ["20240102", "2024-01-02T00:00:00.000Z"],
      ["yesterday", null],
      ["", null],
      [null, null],
    ];
    for (const [text, iso] of cases) {
      assert.equal(commentDate(text)?.toISOString() ?? null, iso, String(text));
    }
  });
});
