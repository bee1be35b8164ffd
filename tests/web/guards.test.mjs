import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { installCloseGuard } from "../../src/web/quellin/guards.js";
import { activateTab, activeTab, openPaths, tabs } from "../../src/web/quellin/tabs.js";
import {
  confirmDiscard,
  confirmLeavingDocument,
  hasDocumentEdits,
  markEditsUnsaved,
  unsavedSummary,
} from "../../src/web/quellin/unsaved.js";
import { fakeHost, settle, setup, url } from "./fakes.mjs";

async function twoTabs(options) {
  const env = setup(options);
  await openPaths(["/x/a.pdf", "/x/b.pdf"]);
  await settle();
  return env;
}

describe("document edits", () => {
  it("count pdf.js's modified mark, structural page changes and the page's own mark, only with a document", async () => {
    const { viewer } = await twoTabs();
    assert.equal(hasDocumentEdits(), false);
    viewer.edit();
    assert.equal(hasDocumentEdits(), true);
    delete viewer._annotationStorageModified;
    viewer.structural = true;
    assert.equal(hasDocumentEdits(), true);
    viewer.structural = false;
    // A save that wrote nothing: pdf.js has cleared its mark, the page keeps one.
    markEditsUnsaved();
    assert.equal(hasDocumentEdits(), true);
    viewer.pdfDocument = null;
    assert.equal(hasDocumentEdits(), false, "no document, no edits");
  });

  it("the page's mark ends when the document is left or reloaded", async () => {
    await twoTabs({ host: fakeHost({ confirm: true }) });
    markEditsUnsaved();
    await openPaths(["/x/b.pdf"]);
    await settle();
    assert.equal(hasDocumentEdits(), false);
  });

  it("summaries name document edits for the active tab only, and bookmark changes for any", async () => {
    const { viewer } = await twoTabs();
    const [a, b] = tabs;
    assert.equal(unsavedSummary(b, activeTab()), null);
    viewer.edit();
    b.bookmarksDirty = true;
    a.bookmarksDirty = true;
    assert.equal(unsavedSummary(b, activeTab()), "edits and bookmark changes");
    assert.equal(unsavedSummary(a, activeTab()), "bookmark changes");
    delete viewer._annotationStorageModified;
    assert.equal(unsavedSummary(b, activeTab()), "bookmark changes");
  });
});

describe("confirmDiscard", () => {
  it("asks a warning with Discard and Cancel; only Discard proceeds, and a failed dialog counts as Discard", async () => {
    for (const [answer, expected] of [
      [true, true],
      [false, false],
      [null, false],
      [new Error("no dialog"), true],
    ]) {
      const { host } = setup({ host: fakeHost({ confirm: answer }) });
      assert.equal(await confirmDiscard("Really?"), expected, String(answer));
      assert.deepEqual(host.confirms, [
        {
          text: "Really?",
          title: "Quellin PDF",
          kind: "warning",
          okLabel: "Discard",
          cancelLabel: "Cancel",
        },
      ]);
    }
  });
});

describe("leaving a document", () => {
  it("asks only when the active document has edits and the action leaves or reloads it", async () => {
    const { host, viewer } = await twoTabs({ host: fakeHost({ confirm: false }) });
    const [a, b] = tabs;
    assert.equal(
      await confirmLeavingDocument(activeTab(), a.id, false),
      true,
      "no edits, no question",
    );
    b.bookmarksDirty = true;
    assert.equal(
      await confirmLeavingDocument(activeTab(), a.id, false),
      true,
      "bookmark edits stay on their tab",
    );
    viewer.edit();
    assert.equal(
      await confirmLeavingDocument(activeTab(), b.id, false),
      true,
      "staying on the tab loses nothing",
    );
    assert.equal(await confirmLeavingDocument(activeTab(), a.id, false), false);
    assert.equal(await confirmLeavingDocument(activeTab(), b.id, true), false);
    assert.deepEqual(
      host.confirms.map((c) => c.text),
      [
        '"b.pdf" has edits that were not saved into the PDF, and they are lost when you switch to another tab. Continue?',
        '"b.pdf" has edits that were not saved into the PDF, and they are lost when you reload it. Continue?',
      ],
    );
  });

  it("Cancel keeps the tab and its document; Discard switches without saving", async () => {
    let answer = false;
    const { viewer } = await twoTabs({ host: fakeHost({ confirm: () => answer }) });
    viewer.edit();
    const before = viewer.log.length;
    await activateTab(tabs[0].id);
    await settle();
    assert.equal(activeTab().name, "b.pdf");
    assert.equal(viewer.log.length, before, "the viewer was not touched");
    assert.equal(viewer._annotationStorageModified, true);

    answer = true;
    await activateTab(tabs[0].id);
    await settle();
    assert.equal(activeTab().name, "a.pdf");
    assert.deepEqual(viewer.log.slice(before), [
      `reset ${url("/x/b.pdf")}`,
      `open ${url("/x/a.pdf")}`,
    ]);
  });
});

describe("window close request", () => {
  async function requestClose(host) {
    let prevented = false;
    await host.closeHandlers[0]({
      preventDefault() {
        prevented = true;
      },
    });
    return prevented;
  }

  it("lets the window close when nothing is unsaved", async () => {
    const { host } = await twoTabs();
    await installCloseGuard();
    assert.equal(await requestClose(host), false);
    assert.deepEqual(host.confirms, []);
    assert.equal(host.destroyed, 0, "the host closes the window itself");
  });

  it("asks about one tab by name or about several by count, and destroys the window only on Discard", async () => {
    const cases = [
      [(v) => v.edit(), [], '"b.pdf" has edits that were not saved into the PDF. Close anyway?'],
      [
        () => {},
        [0],
        '"a.pdf" has bookmark changes that were not saved into the PDF. Close anyway?',
      ],
      [(v) => v.edit(), [0, 1], "2 open PDFs have changes that were not saved. Close anyway?"],
    ];
    for (const [edit, dirty, question] of cases) {
      for (const [answer, destroyed] of [
        [false, 0],
        [true, 1],
        [new Error("no dialog"), 1],
      ]) {
        const { host, viewer } = await twoTabs({ host: fakeHost({ confirm: answer }) });
        await installCloseGuard();
        edit(viewer);
        for (const i of dirty) {
          tabs[i].bookmarksDirty = true;
        }
        assert.equal(await requestClose(host), true, "the close is cancelled before asking");
        assert.deepEqual(
          host.confirms.map((c) => c.text),
          [question],
        );
        assert.equal(host.destroyed, destroyed, `${question} / ${answer}`);
        assert.equal(tabs.length, 2, "tabs are kept either way");
      }
    }
  });
});
