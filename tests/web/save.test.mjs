// The save flow with a fake bridge, fake tabs and a fake viewer application
// that carries the page's real replacement save operations, so the path from
// Save or Save As to the host's write runs as it does in the app.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it, mock } from "node:test";

import { fakeModules } from "./lib/fake-modules.mjs";

// Just enough DOM for the toast: one body, elements by id, classes and text.
const elements = new Map();
function fakeElement(tag) {
  const classes = new Set();
  return {
    tag,
    id: "",
    textContent: "",
    attributes: {},
    setAttribute(name, value) {
      this.attributes[name] = String(value);
    },
    classList: {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      contains: (c) => classes.has(c),
    },
    set innerHTML(_) {
      throw new Error("the toast's text is never markup");
    },
  };
}
globalThis.window ??= globalThis;
globalThis.document = {
  body: { append: (el) => elements.set(el.id, el) },
  getElementById: (id) => elements.get(id) ?? null,
  createElement: fakeElement,
};

const fakes = await import("./lib/save-fakes.mjs");
fakeModules(new URL("./lib/save-fakes.mjs", import.meta.url), fakes.FAKED);
const { calls, state } = fakes;
const { installViewerSaveHooks } = await import("../../src/web/quellin/save-hooks.js");
const save = await import("../../src/web/quellin/save.js");
const reads = await import("../../src/web/quellin/file-reads.js");

const LOADED = new Uint8Array([37, 80, 68, 70]);
const SAVED = new Uint8Array([37, 80, 68, 70, 10]);
const EXTRACTED = new Uint8Array([37, 80, 68, 70, 11]);

// A viewer application with the page's save operations installed and bound
// to its event bus as pdf.js binds them.
// `modified` is pdf.js's mark of edits made since the last save, which the
// engine clears as it makes the bytes.
function fakeViewer({ annotations = 0, structural = false, modified = annotations > 0 } = {}) {
  const listeners = new Map();
  const app = {
    initializedPromise: Promise.resolve(),
    _annotationStorageModified: modified || undefined,
    _docFilename: "doc.pdf",
    _downloadUrl: "",
    _saveInProgress: false,
    downloadManager: { download: () => calls.push(["browserDownload"]) },
    pdfDocument: {
      annotationStorage: {
        size: annotations,
        resetModified: () => calls.push(["resetModified"]),
      },
      getData: async () => LOADED,
      saveDocument: async () => {
        delete app._annotationStorageModified;
        return SAVED;
      },
      extractPages: async () => {
        delete app._annotationStorageModified;
        return EXTRACTED;
      },
    },
    pdfScriptingManager: { dispatchWillSave: async () => {}, dispatchDidSave: async () => {} },
    pdfThumbnailViewer: { hasStructuralChanges: () => structural, getStructuralChanges: () => [] },
    appConfig: { appContainer: { classList: { add() {}, remove() {} } } },
    setTitle() {},
    async close() {
      calls.push(["close"]);
    },
    eventBus: {
      on: (name, fn) => listeners.set(name, [...(listeners.get(name) ?? []), fn]),
      dispatch(name, payload) {
        calls.push(["event", name, payload?.source === app ? "viewer" : payload?.source]);
        for (const fn of listeners.get(name) ?? []) {
          fn(payload);
        }
      },
    },
  };
  installViewerSaveHooks(app);
  app.eventBus.on("download", app.downloadOrSave.bind(app));
  app.eventBus.on("saveextractedpages", app.onSavePages.bind(app));
  return app;
}

function openTab(path) {
  const tab = { id: state.tabs.length + 1, path, name: path.split("/").pop() };
  state.tabs.push(tab);
  state.activeTabId = tab.id;
  return tab;
}

// Resolves once every queued task and microtask has run.
const settle = () => new Promise((r) => setImmediate(r));

const writes = () => calls.filter((c) => c[0] === "call");
const dialogs = () => calls.filter((c) => c[0] === "saveFileDialog");

beforeEach(() => {
  fakes.resetFakes();
  elements.clear();
  save.installSaveHook();
});
afterEach(() => {
  delete globalThis.quellinSaveFile;
  delete globalThis.quellinConfirmPageSave;
  mock.restoreAll();
});

describe("Save", () => {
  it("writes the tab's own file without a dialog, closing the document first and reloading it after", async () => {
    const tab = openTab("/home/ann/Reports/Q1 Übersicht.pdf");
    state.viewer = fakeViewer({ annotations: 1 });
    save.saveActiveTab();
    await settle();
    assert.deepEqual(calls, [
      ["event", "download", "quellinMenu"],
      ["markEditsUnsaved"],
      ["resetModified"],
      ["close"],
      [
        "call",
        "save_pdf",
        SAVED,
        {
          headers: {
            "x-save-path": "%2Fhome%2Fann%2FReports%2FQ1%20%C3%9Cbersicht.pdf",
            "x-save-same-file": "1",
          },
        },
      ],
      ["clearUnsavedMark"],
      ["activateTab", tab.id, { reload: true, internal: true }],
      ["event", "quellindocumentsaved", "viewer"],
    ]);
    const toast = globalThis.document.getElementById("quellinToast");
    assert.equal(toast.textContent, "Saved Q1 Übersicht.pdf");
    assert.equal(toast.classList.contains("qn-show"), true);
  });

  it("without edits writes the bytes as loaded", async () => {
    openTab("/d/a.pdf");
    state.viewer = fakeViewer();
    save.saveActiveTab();
    await settle();
    assert.deepEqual(writes()[0][2], LOADED);
    assert.equal(dialogs().length, 0);
  });

  it("counts a path of another spelling of the same Windows file as the open file", async () => {
    const tab = openTab("C:\\Docs\\A.pdf");
    assert.equal(await globalThis.quellinSaveFile(SAVED, "A.pdf"), false, "cancelled dialog");
    state.dialogAnswer = "c:/docs/a.pdf";
    state.viewer = fakeViewer();
    assert.equal(await globalThis.quellinSaveFile(SAVED, "A.pdf"), true);
    assert.deepEqual(calls.at(-1), ["activateTab", tab.id, { reload: true, internal: true }]);
    assert.ok(calls.some((c) => c[0] === "close"));
  });

  it("does nothing without an active tab, and drops its preset when the viewer is not there", async () => {
    state.viewer = fakeViewer();
    save.saveActiveTab();
    save.saveActiveTabAs();
    assert.deepEqual(calls, []);
    openTab("/d/a.pdf");
    state.viewer = null;
    save.saveActiveTab();
    // A later save of any kind asks where to save.
    state.dialogAnswer = "/d/b.pdf";
    await globalThis.quellinSaveFile(SAVED, "a.pdf");
    assert.equal(dialogs().length, 1);
  });

  it("a second Save while one runs does nothing", async () => {
    openTab("/d/a.pdf");
    state.viewer = fakeViewer({ annotations: 1 });
    let release;
    const slowSave = state.viewer.pdfDocument.saveDocument;
    state.viewer.pdfDocument.saveDocument = () =>
      new Promise((r) => (release = () => r(slowSave())));
    save.saveActiveTab();
    await settle();
    save.saveActiveTab();
    save.saveActiveTabAs();
    release();
    state.viewer.pdfDocument.saveDocument = slowSave;
    await settle();
    assert.equal(calls.filter((c) => c[1] === "download").length, 1);
    assert.equal(writes().length, 1);
    assert.equal(dialogs().length, 0, "the running save kept its own target");
    // Once it has ended, Save works again.
    save.saveActiveTab();
    await settle();
    assert.equal(writes().length, 2);
  });

  it("drops the preset when its save never reaches the hook", async () => {
    openTab("/d/a.pdf");
    state.viewer = fakeViewer({ structural: true });
    globalThis.quellinConfirmPageSave = async () => false;
    save.saveActiveTab();
    await settle();
    assert.equal(writes().length, 0);
    // Later, the bookmark panel's save button (a download event of its own)
    // shows the Save dialog.
    globalThis.quellinConfirmPageSave = async () => true;
    state.dialogAnswer = null;
    state.viewer.eventBus.dispatch("download", { source: "bookmarks" });
    await settle();
    assert.equal(dialogs().length, 1);
    assert.equal(writes().length, 0);
  });
});

describe("Save As and the Save dialog", () => {
  it("proposes the tab's path, writes elsewhere and leaves the tab on its file", async () => {
    openTab("/d/a.pdf");
    state.viewer = fakeViewer({ annotations: 1 });
    state.dialogAnswer = "/e/copy.pdf";
    save.saveActiveTabAs();
    await settle();
    assert.deepEqual(dialogs(), [
      [
        "saveFileDialog",
        { defaultPath: "/d/a.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] },
      ],
    ]);
    assert.equal(writes()[0][3].headers["x-save-path"], "%2Fe%2Fcopy.pdf");
    assert.ok(
      !calls.some((c) => c[0] === "close" || c[0] === "activateTab"),
      "the open document is untouched",
    );
    assert.equal(globalThis.document.getElementById("quellinToast").textContent, "Saved copy.pdf");
  });

  it("proposes the first of the dialog default, the tab's path, the suggested name and document.pdf", async () => {
    const cases = [
      [{ preset: "/d/a-pages.pdf", tab: "/d/a.pdf", name: "a.pdf" }, "/d/a-pages.pdf"],
      [{ tab: "/d/a.pdf", name: "a.pdf" }, "/d/a.pdf"],
      [{ name: "sanitized.pdf" }, "sanitized.pdf"],
      [{}, "document.pdf"],
    ];
    for (const [{ preset, tab, name }, expected] of cases) {
      fakes.resetFakes();
      if (tab) {
        openTab(tab);
      }
      const request = preset ? save.presetSaveDialog(preset) : undefined;
      await globalThis.quellinSaveFile(SAVED, name, request);
      assert.equal(dialogs()[0][1].defaultPath, expected, JSON.stringify({ preset, tab, name }));
    }
  });

  it("asks where for a tab whose file is gone or whose document lives only in memory, which then becomes the file", async () => {
    const gone = openTab("/d/gone.pdf");
    gone.gone = true;
    state.viewer = fakeViewer();
    state.dialogAnswer = "/d/elsewhere.pdf";
    save.saveActiveTab();
    await settle();
    assert.equal(dialogs()[0][1].defaultPath, "/d/gone.pdf");
    assert.ok(!calls.some((c) => c[0] === "adoptSavedFile"), "a tab with a path keeps it");

    fakes.resetFakes();
    const attachment = openTab("inner.pdf");
    attachment.data = new Uint8Array(LOADED);
    state.viewer = fakeViewer();
    state.dialogAnswer = "/d/pages.pdf";
    await globalThis.quellinSaveFile(SAVED, "inner.pdf", save.presetSaveDialog("inner-pages.pdf"));
    assert.ok(!calls.some((c) => c[0] === "adoptSavedFile"), "a derived copy is another document");
    state.dialogAnswer = "/d/inner.pdf";
    save.saveActiveTab();
    await settle();
    assert.equal(dialogs().at(-1)[1].defaultPath, "inner.pdf");
    assert.deepEqual(
      calls.find((c) => c[0] === "adoptSavedFile"),
      ["adoptSavedFile", 1, "/d/inner.pdf"],
    );
  });

  it("uses a dialog default for one save only", async () => {
    openTab("/d/Report.PDF");
    assert.equal(save.derivedSavePath("pages"), "/d/Report-pages.pdf");
    const request = save.presetSaveDialog(save.derivedSavePath("sanitized"));
    await globalThis.quellinSaveFile(SAVED, "Report.PDF", request);
    await globalThis.quellinSaveFile(SAVED, "Report.PDF");
    assert.deepEqual(
      dialogs().map((c) => c[1].defaultPath),
      ["/d/Report-sanitized.pdf", "/d/Report.PDF"],
    );
    fakes.resetFakes();
    assert.equal(save.derivedSavePath("pages"), "pages.pdf");
  });

  it("cancelling writes nothing and shows nothing; edits not written anywhere stay counted", async () => {
    openTab("/d/a.pdf");
    state.viewer = fakeViewer({ annotations: 2 });
    save.saveActiveTabAs();
    await settle();
    assert.deepEqual(
      calls.map((c) => c[0]),
      ["event", "markEditsUnsaved", "saveFileDialog"],
    );
    assert.equal(globalThis.document.getElementById("quellinToast"), null);

    // Edits already written to another file do not count again when a later
    // Save As is cancelled.
    fakes.resetFakes();
    openTab("/d/a.pdf");
    state.viewer = fakeViewer({ annotations: 2 });
    state.dialogAnswer = "/d/copy.pdf";
    save.saveActiveTabAs();
    await settle();
    state.dialogAnswer = null;
    save.saveActiveTabAs();
    await settle();
    assert.deepEqual(
      calls.filter((c) => c[0] !== "event").map((c) => c[0]),
      ["markEditsUnsaved", "saveFileDialog", "call", "clearUnsavedMark", "saveFileDialog"],
    );
    // Nor does a cancelled save hook called by others, such as Sanitize.
    calls.length = 0;
    assert.equal(await globalThis.quellinSaveFile(SAVED, "sanitized.pdf"), false);
    assert.ok(!calls.some((c) => c[0] === "markEditsUnsaved"));
  });

  it("a failing dialog fails the hook, and its presets are gone all the same", async () => {
    openTab("/d/a.pdf");
    const request = save.presetSaveDialog("/d/a-pages.pdf");
    state.dialogAnswer = new Error("no portal");
    await assert.rejects(globalThis.quellinSaveFile(SAVED, "a.pdf", request), /no portal/);
    state.dialogAnswer = null;
    await globalThis.quellinSaveFile(SAVED, "a.pdf");
    assert.equal(dialogs()[1][1].defaultPath, "/d/a.pdf");
    assert.equal(writes().length, 0);
  });

  it("sends an ArrayBuffer as bytes", async () => {
    state.dialogAnswer = "/d/out.pdf";
    await globalThis.quellinSaveFile(SAVED.buffer, "x.pdf");
    const body = writes()[0][2];
    assert.ok(body instanceof Uint8Array);
    assert.deepEqual([...body], [...SAVED]);
  });
});

describe("a failed write", () => {
  const cases = [
    ["a host error string", "Permission denied (os error 13)", "Permission denied (os error 13)"],
    ["an Error", new Error("disk full"), "disk full"],
  ];
  for (const [what, error, shown] of cases) {
    it(`reports ${what} and reopens a same-file save's tab from disk`, async () => {
      const errors = mock.method(console, "error", () => {});
      const tab = openTab("/ro/a.pdf");
      state.viewer = fakeViewer({ annotations: 1 });
      state.writeError = error;
      save.saveActiveTab();
      await settle();
      assert.deepEqual(errors.mock.calls[0].arguments, ["Quellin PDF: save failed", error]);
      const after = calls.slice(calls.findIndex((c) => c[0] === "call") + 1);
      assert.deepEqual(after, [
        [
          "messageDialog",
          `Couldn't save the PDF.\n\n${shown}`,
          { title: "Quellin PDF", kind: "error" },
        ],
        ["activateTab", tab.id, { reload: true, internal: true }],
      ]);
      assert.equal(globalThis.document.getElementById("quellinToast"), null);
    });
  }

  it("into another file keeps the viewer and the edits counted, also when no dialog can be shown", async () => {
    mock.method(console, "error", () => {});
    openTab("/d/a.pdf");
    state.viewer = fakeViewer({ annotations: 1 });
    state.dialogAnswer = "/ro/b.pdf";
    state.writeError = "Permission denied (os error 13)";
    state.dialogError = new Error("no display");
    save.saveActiveTabAs();
    await settle();
    assert.deepEqual(
      calls.map((c) => c[0]).filter((n) => n !== "event" && n !== "saveFileDialog"),
      ["markEditsUnsaved", "call", "messageDialog"],
    );
    assert.ok(!calls.some((c) => c[0] === "close" || c[0] === "activateTab"));
  });
});

describe("the count of unsaved edits", () => {
  const marks = () =>
    calls
      .filter((c) => c[0] === "markEditsUnsaved" || c[0] === "clearUnsavedMark")
      .map((c) => c[0]);
  const EDITS = { unsavedEdits: true };
  const COPY = { kind: "copy", dialogDefault: "/d/a-pages.pdf", unsavedEdits: true };
  const cases = [
    ["Save As written", EDITS, "/d/b.pdf", null, ["markEditsUnsaved", "clearUnsavedMark"]],
    ["Save As cancelled", EDITS, null, null, ["markEditsUnsaved"]],
    [
      "Save As failed",
      EDITS,
      "/ro/b.pdf",
      "Read-only file system (os error 30)",
      ["markEditsUnsaved"],
    ],
    ["a copy written", COPY, "/d/a-pages.pdf", null, []],
    ["a copy cancelled", COPY, null, null, []],
    ["a copy failed", COPY, "/ro/a-pages.pdf", "Read-only file system (os error 30)", []],
  ];
  for (const [what, request, answer, writeError, expected] of cases) {
    it(`${what}: ${expected.join(", ") || "left as it was"}`, async () => {
      mock.method(console, "error", () => {});
      openTab("/d/a.pdf");
      state.dialogAnswer = answer;
      state.writeError = writeError;
      await globalThis.quellinSaveFile(SAVED, "a.pdf", request);
      assert.deepEqual(marks(), expected);
    });
  }

  it("a Save dialog that fails keeps the edits counted and fails the save", async () => {
    openTab("/d/a.pdf");
    state.dialogAnswer = new Error("no display");
    await assert.rejects(globalThis.quellinSaveFile(SAVED, "a.pdf", EDITS), /no display/);
    assert.deepEqual(marks(), ["markEditsUnsaved"]);
  });

  it("a copy written over the open file reloads it through the leave check", async () => {
    const tab = openTab("/d/a.pdf");
    state.readsFiles = true;
    state.dialogAnswer = "/d/a.pdf";
    assert.equal(await globalThis.quellinSaveFile(SAVED, "a.pdf", COPY), true);
    assert.deepEqual(calls.at(-1), ["activateTab", tab.id, { reload: true, internal: false }]);
  });
});

describe("a save over the tab's own file read whole into memory", () => {
  const QUESTION =
    "\u201ca.pdf\u201d was changed by another program since it was opened. Replace it with your version?";
  const REPLACE_OPTIONS = {
    title: "Quellin PDF",
    kind: "warning",
    okLabel: "Replace",
    cancelLabel: "Cancel",
  };
  const sameFileHeader = (call) => call[3].headers["x-save-same-file"] ?? null;

  it("writes before anything closes, and a failure keeps the document with its edits", async () => {
    mock.method(console, "error", () => {});
    const tab = openTab("/d/a.pdf");
    state.readsFiles = true;
    state.viewer = fakeViewer({ annotations: 1 });
    save.saveActiveTab();
    await settle();
    assert.ok(!calls.some((c) => c[0] === "close"), "the document stays open for the write");
    assert.deepEqual(calls.at(-2), ["activateTab", tab.id, { reload: true, internal: true }]);

    calls.length = 0;
    state.viewer = fakeViewer({ annotations: 1 });
    state.writeError = "Read-only file system (os error 30)";
    save.saveActiveTab();
    await settle();
    assert.deepEqual(
      calls.map((c) => c[0]),
      ["event", "markEditsUnsaved", "call", "messageDialog"],
    );
  });

  const changed = [
    ["Cancel writes nothing more and keeps the edits counted", false, [], 1],
    ["Replace writes again without the check", true, ["clearUnsavedMark", "activateTab"], 2],
  ];
  for (const [what, answer, after, writeCount] of changed) {
    it(`asks when the file changed on disk: ${what}`, async () => {
      openTab("/d/a.pdf");
      state.readsFiles = true;
      state.viewer = fakeViewer({ annotations: 1 });
      state.writeError = [save.CHANGED_ON_DISK, null];
      state.confirmAnswer = answer;
      save.saveActiveTab();
      await settle();
      const asked = calls.filter((c) => c[0] === "confirmDialog");
      assert.deepEqual(asked, [["confirmDialog", QUESTION, REPLACE_OPTIONS]]);
      // While the question is open a change on disk must find the edits
      // unsaved, or it would reload them away.
      const names = calls.map((c) => c[0]);
      assert.ok(names.indexOf("markEditsUnsaved") < names.indexOf("confirmDialog"));
      assert.deepEqual(writes().map(sameFileHeader), ["1", null].slice(0, writeCount));
      const rest = calls.slice(calls.findIndex((c) => c[0] === "confirmDialog") + 1);
      assert.deepEqual(
        rest.filter((c) => c[0] !== "call" && c[0] !== "event").map((c) => c[0]),
        after,
      );
      assert.ok(!calls.some((c) => c[0] === "messageDialog" || c[0] === "close"));
    });
  }

  it("without edits never replaces a changed file: it shows that file instead", async () => {
    const tab = openTab("/d/a.pdf");
    state.readsFiles = true;
    state.viewer = fakeViewer();
    state.writeError = [save.CHANGED_ON_DISK];
    save.saveActiveTab();
    await settle();
    assert.equal(writes().length, 1);
    assert.ok(!calls.some((c) => c[0] === "confirmDialog" || c[0] === "messageDialog"));
    assert.deepEqual(calls.at(-1), ["activateTab", tab.id, { reload: true, internal: true }]);
  });
});

describe("a save of a document whose file was read again since (a reload under way)", () => {
  // The tab's document, opened from a counted read; then `later` reads more
  // of the same file whose documents are not shown yet.
  async function readTwice(tab, later) {
    reads.resetFileReadsForTests();
    const { seq } = await reads.readCounted(tab.path);
    reads.noteOpenedFrom(state.viewer.pdfDocument, tab.path, seq);
    for (let i = 0; i < later; i++) {
      await reads.readCounted(tab.path);
    }
    calls.length = 0;
  }

  const cases = [
    // what, annotations, later reads, Replace answered, same-file checks of the writes
    ["without edits writes nothing and shows the file as it is now", 0, 1, false, []],
    ["with edits asks as for a changed file and Cancel writes nothing", 1, 1, false, []],
    ["with edits asks as for a changed file and Replace writes unchecked", 1, 1, true, [null]],
    ["read once, the host checks as always", 1, 0, false, ["1"]],
  ];
  for (const [what, annotations, later, answer, checks] of cases) {
    it(what, async () => {
      const tab = openTab("/d/a.pdf");
      state.readsFiles = true;
      state.viewer = fakeViewer({ annotations });
      state.confirmAnswer = answer;
      await readTwice(tab, later);
      save.saveActiveTab();
      await settle();
      assert.deepEqual(
        writes().map((c) => c[3].headers["x-save-same-file"] ?? null),
        checks,
      );
      const asked = calls.some((c) => c[0] === "confirmDialog");
      assert.equal(asked, later > 0 && annotations > 0);
      if (later > 0 && annotations === 0) {
        assert.deepEqual(calls.at(-1), ["activateTab", tab.id, { reload: true, internal: true }]);
      }
    });
  }
});

describe("the toast", () => {
  it("is a polite live region that exists before its first message", () => {
    const toast = save.toastElement();
    assert.equal(toast.textContent, "");
    assert.deepEqual(toast.attributes, {
      role: "status",
      "aria-live": "polite",
      "aria-atomic": "true",
    });
    save.showToast("Saved a.pdf");
    assert.equal(globalThis.document.getElementById("quellinToast"), toast);
  });

  it("is one element whose second text replaces the first and stays three seconds after it", () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    save.showToast("Saved a.pdf");
    mock.timers.tick(2000);
    save.showToast("Saved <b>b</b>.pdf");
    const toast = globalThis.document.getElementById("quellinToast");
    assert.equal(elements.size, 1);
    assert.equal(toast.textContent, "Saved <b>b</b>.pdf");
    mock.timers.tick(2999);
    assert.equal(toast.classList.contains("qn-show"), true);
    mock.timers.tick(1);
    assert.equal(toast.classList.contains("qn-show"), false);
  });
});
