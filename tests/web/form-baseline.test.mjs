// Stored form values count as edits only when they differ from the file's.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { learnFormBaseline, storageDiffersFromFile } from "../../src/web/quellin/form-baseline.js";

// Field objects as pdf.js reports them: two radio groups (the first with its
// second button on, the second with none on), a check box that is on, a text
// field and a list box.
const FIELDS = {
  size: [
    { id: "1R", type: "radiobutton", value: "M", exportValues: "S" },
    { id: "2R", type: "radiobutton", value: "M", exportValues: "M" },
  ],
  colour: [
    { id: "3R", type: "radiobutton", value: "Off", exportValues: "Red" },
    { id: "4R", type: "radiobutton", value: "Off", exportValues: "Blue" },
  ],
  agree: [{ id: "5R", type: "checkbox", value: "Yes", exportValues: "Yes" }],
  name: [{ id: "6R", type: "text", value: "Ann" }],
  pick: [{ id: "7R", type: "listbox", value: ["a", "b"] }],
  parent: [{ id: "8R", type: "", kidIds: ["9R"] }],
};

function documentWith(entries, fields = FIELDS) {
  const storage = new Map(Object.entries(entries));
  return {
    annotationStorage: { [Symbol.iterator]: () => storage.entries() },
    getFieldObjects: async () => fields,
  };
}

describe("stored form values against the file", () => {
  const cases = [
    ["nothing stored", {}, false],
    [
      "what showing the form stores: the radio siblings off, the check box's state as true",
      {
        "1R": { value: false },
        "3R": { value: false },
        "4R": { value: false },
        "5R": { value: true },
      },
      false,
    ],
    [
      "the same text and list selection",
      { "6R": { value: "Ann" }, "7R": { value: ["a", "b"] } },
      false,
    ],
    ["another radio button chosen", { "1R": { value: true }, "2R": { value: false } }, true],
    ["a radio button chosen in a group with none on", { "3R": { value: true } }, true],
    ["the check box cleared", { "5R": { value: false } }, true],
    ["typed text", { "6R": { value: "Ann Example" } }, true],
    ["another selection", { "7R": { value: ["a"] } }, true],
    ["a drawn annotation", { pdfjs_internal_editor_0: { annotationType: 15 } }, true],
    ["more than a value (a comment)", { "6R": { value: "Ann", popup: { contents: "x" } } }, true],
    ["a field pdf.js does not list", { "99R": { value: "" } }, true],
  ];
  for (const [what, entries, differs] of cases) {
    it(what, async () => {
      const doc = documentWith(entries);
      assert.equal(storageDiffersFromFile(doc), true, "unknown until the fields are read");
      await learnFormBaseline(doc);
      assert.equal(storageDiffersFromFile(doc), differs);
    });
  }

  it("a document without a form, or whose fields cannot be read, counts every value", async () => {
    const bare = documentWith({ "1R": { value: false } }, null);
    await learnFormBaseline(bare);
    assert.equal(storageDiffersFromFile(bare), true);
    const broken = documentWith({ "1R": { value: false } });
    broken.getFieldObjects = async () => {
      throw new Error("worker gone");
    };
    await learnFormBaseline(broken);
    assert.equal(storageDiffersFromFile(broken), true);
  });
});
