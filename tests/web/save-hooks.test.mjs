// The viewer's save operations as replaced by the page: what reaches the
// download manager and the page's hooks, with a fake viewer application.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it, mock } from "node:test";

globalThis.window ??= globalThis;
const { installViewerSaveHooks, saveRunFor } = await import("../../src/web/quellin/save-hooks.js");

const LOADED = new Uint8Array([1, 2, 3]);
const SAVED = new Uint8Array([1, 2, 3, 4]);
const EXTRACTED = new Uint8Array([9]);
const HOOKS = [
  "quellinSaveFile",
  "quellinBookmarks",
  "quellinConfirmPageSave",
  "quellinOnExtractSave",
];

// A viewer application with pdf.js's members that the save operations use.
// `log` records, in order, what reached the outside world.
function fakeApp({ annotations = 0, structural = false, extracted = EXTRACTED } = {}) {
  const log = [];
  const classes = new Set();
  const app = {
    log,
    classes,
    _docFilename: "report.pdf",
    _downloadUrl: "quellin-file://localhost/report.pdf",
    _saveInProgress: false,
    _mergedDocumentNeedsSaving: true,
    downloadManager: { download: (...args) => log.push(["download", ...args]) },
    pdfLoadingTask: { getData: async () => LOADED },
    pdfDocument: {
      annotationStorage: { size: annotations },
      getData: async () => LOADED,
      saveDocument: async (options) => {
        log.push(["saveDocument", options]);
        return SAVED;
      },
      extractPages: async (data, options) => {
        log.push(["extractPages", data, options]);
        return extracted;
      },
    },
    pdfScriptingManager: {
      dispatchWillSave: async () => log.push(["willSave"]),
      dispatchDidSave: async () => log.push(["didSave"]),
    },
    pdfThumbnailViewer: {
      hasStructuralChanges: () => structural,
      getStructuralChanges: () => [{ document: null, pageIndices: [0], includePages: true }],
    },
    eventBus: { dispatch: (name, payload) => log.push(["event", name, payload]) },
    appConfig: {
      appContainer: {
        classList: {
          add: (c) => classes.add(c),
          remove: (c) => classes.delete(c),
        },
      },
    },
    setTitle: () => log.push(["setTitle"]),
  };
  installViewerSaveHooks(app);
  return app;
}

function clearHooks() {
  for (const name of HOOKS) {
    delete globalThis[name];
  }
}

beforeEach(clearHooks);
afterEach(() => {
  clearHooks();
  mock.restoreAll();
});

describe("without any page hook the viewer behaves as pdf.js", () => {
  const cases = [
    {
      what: "no edits: the loaded bytes are downloaded",
      app: {},
      expect: [
        ["download", LOADED, "quellin-file://localhost/report.pdf", "report.pdf"],
        ["setTitle"],
      ],
    },
    {
      what: "annotation edits: the saved bytes are downloaded and the save announced",
      app: { annotations: 2 },
      expect: [
        ["willSave"],
        ["saveDocument", null],
        ["download", SAVED, "quellin-file://localhost/report.pdf", "report.pdf"],
        ["event", "quellindocumentsaved", "app"],
        ["didSave"],
        ["setTitle"],
      ],
    },
    {
      what: "page edits: the rebuilt bytes are downloaded without asking",
      app: { structural: true, annotations: 2 },
      expect: [
        [
          "extractPages",
          [{ document: null, pageIndices: [0], includePages: true }],
          { withEdits: true, copy: false },
        ],
        ["download", EXTRACTED, "quellin-file://localhost/report.pdf", "report.pdf"],
        ["setTitle"],
      ],
    },
  ];
  for (const { what, app: options, expect } of cases) {
    it(what, async () => {
      const app = fakeApp(options);
      await app.downloadOrSave();
      const log = app.log.map((e) =>
        e[0] === "event" && e[2].source === app ? [e[0], e[1], "app"] : e,
      );
      assert.deepEqual(log, expect);
      assert.equal(app.classes.has("wait"), false);
      assert.equal("_mergedDocumentNeedsSaving" in app, false);
      assert.equal(app._saveInProgress, false);
    });
  }

  it("an export of selected pages is downloaded", async () => {
    const app = fakeApp();
    await app.onSavePages({ source: {}, data: ["sel"] });
    assert.deepEqual(app.log, [
      ["extractPages", ["sel"], { withEdits: true, copy: true }],
      ["download", EXTRACTED, "quellin-file://localhost/report.pdf", "report.pdf"],
    ]);
  });

  it("a failed getData downloads by URL, from the loading task before a document has loaded", async () => {
    const app = fakeApp();
    app.pdfDocument = null;
    await app.download();
    assert.deepEqual(app.log.at(-1), ["download", LOADED, app._downloadUrl, "report.pdf"]);
    app.pdfLoadingTask.getData = async () => {
      throw new Error("gone");
    };
    await app.download();
    assert.deepEqual(app.log.at(-1), ["download", undefined, app._downloadUrl, "report.pdf"]);
  });

  it("without a download manager nothing happens", async () => {
    const app = fakeApp({ annotations: 1 });
    app.downloadManager = null;
    await app.downloadOrSave();
    await app.save();
    await app.download();
    await app.onSavePages({ data: [] });
    assert.deepEqual(app.log, []);
  });
});

describe("with the page's hooks", () => {
  it("every save hands its bytes and the document's name to the save hook, no download", async () => {
    const calls = [];
    globalThis.quellinSaveFile = async (data, name) => {
      calls.push([data, name]);
      return true;
    };
    await fakeApp().downloadOrSave();
    await fakeApp({ annotations: 1 }).downloadOrSave();
    await fakeApp({ structural: true }).downloadOrSave();
    assert.deepEqual(calls, [
      [LOADED, "report.pdf"],
      [SAVED, "report.pdf"],
      [EXTRACTED, "report.pdf"],
    ]);
  });

  it("announces a save of edits only when the hook wrote it", async () => {
    for (const [answer, announced] of [
      [true, true],
      [false, false],
    ]) {
      globalThis.quellinSaveFile = async () => answer;
      const app = fakeApp({ annotations: 1 });
      await app.downloadOrSave();
      const events = app.log.filter((e) => e[0] === "event");
      assert.equal(events.length, announced ? 1 : 0, `hook answered ${answer}`);
      if (announced) {
        assert.deepEqual(events[0], ["event", "quellindocumentsaved", { source: app }]);
      }
    }
    // Downloads of the unchanged file and page-edit saves never announce.
    globalThis.quellinSaveFile = async () => true;
    for (const options of [{}, { structural: true }]) {
      const app = fakeApp(options);
      await app.downloadOrSave();
      assert.equal(app.log.filter((e) => e[0] === "event").length, 0);
    }
  });

  it("pending bookmark edits alone choose a save that carries them into the engine", async () => {
    const edits = { newOutline: [{ title: "A", page: 0 }], deleteOutline: [] };
    globalThis.quellinBookmarks = { saveOptions: () => edits };
    globalThis.quellinSaveFile = async () => true;
    const app = fakeApp();
    await app.downloadOrSave();
    assert.deepEqual(
      app.log.find((e) => e[0] === "saveDocument"),
      ["saveDocument", edits],
    );
    // An undefined answer becomes null.
    globalThis.quellinBookmarks = { saveOptions: () => undefined };
    const other = fakeApp({ annotations: 1 });
    await other.downloadOrSave();
    assert.deepEqual(
      other.log.find((e) => e[0] === "saveDocument"),
      ["saveDocument", null],
    );
  });

  it("a failed save offers the unchanged file through the same hook, unless edits could not be written", async () => {
    const errors = mock.method(console, "error", () => {});
    for (const failure of ["saveDocument", "saveDocument with unwritten edits", "hook"]) {
      const calls = [];
      let first = true;
      globalThis.quellinSaveFile = async (data) => {
        calls.push(data);
        if (failure === "hook" && first) {
          first = false;
          throw new Error("dialog broke");
        }
        return true;
      };
      const app = fakeApp({ annotations: 1 });
      if (failure.startsWith("saveDocument")) {
        app._annotationStorageModified = failure.endsWith("edits");
        app.pdfDocument.saveDocument = async () => {
          throw new Error("worker failed");
        };
      }
      await app.downloadOrSave();
      // Edits the engine could not write are not replaced by the unchanged
      // file: nothing reaches the hook, and the failure is reported.
      const expected = {
        hook: [SAVED, LOADED],
        saveDocument: [LOADED],
        "saveDocument with unwritten edits": [],
      };
      assert.deepEqual(calls, expected[failure], failure);
      assert.equal(app.log.filter((e) => e[0] === "event").length, 0, failure);
      assert.equal(app._saveInProgress, false);
      assert.deepEqual(app.log.at(-2), ["didSave"]);
    }
    // One line per failure, and the unwritten edits' report.
    assert.equal(errors.mock.callCount(), 4);
    assert.equal(errors.mock.calls[0].arguments[0], "Error when saving the document:");
  });

  it("a save requested while one runs does nothing", async () => {
    let release;
    const calls = [];
    globalThis.quellinSaveFile = (data) => {
      calls.push(data);
      return new Promise((resolve) => (release = resolve));
    };
    const app = fakeApp({ annotations: 1 });
    const first = app.save();
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(app._saveInProgress, true);
    await app.save();
    release(true);
    await first;
    assert.deepEqual(calls, [SAVED]);
    assert.equal(app.log.filter((e) => e[0] === "saveDocument").length, 1);
  });

  it("declined page-save confirmation writes nothing and leaves the page changes pending", async () => {
    globalThis.quellinConfirmPageSave = async () => false;
    globalThis.quellinSaveFile = async () => assert.fail("no save after a declined confirmation");
    const app = fakeApp({ structural: true });
    let busyWhileAsking = false;
    globalThis.quellinConfirmPageSave = async () => {
      busyWhileAsking = app.classes.has("wait");
      return false;
    };
    await app.downloadOrSave();
    assert.equal(busyWhileAsking, true);
    assert.equal(app.classes.has("wait"), false);
    assert.equal(app._mergedDocumentNeedsSaving, true);
    assert.deepEqual(app.log, []);
  });

  it("tells an export from a page-edit save before the save hook runs", async () => {
    const order = [];
    globalThis.quellinOnExtractSave = (isExport) => order.push(["extract", isExport]);
    globalThis.quellinSaveFile = async () => order.push(["save"]);
    globalThis.quellinConfirmPageSave = async () => true;
    const app = fakeApp({ structural: true });
    await app.downloadOrSave();
    await app.onSavePages({ source: {}, data: ["sel"] });
    assert.deepEqual(order, [["extract", false], ["save"], ["extract", true], ["save"]]);
  });

  it("an empty rebuild is logged and reaches no hook", async () => {
    const errors = mock.method(console, "error", () => {});
    globalThis.quellinSaveFile = async () => assert.fail("no bytes, no save");
    globalThis.quellinOnExtractSave = () => assert.fail("no bytes, no notice");
    const app = fakeApp({ extracted: null });
    await app.onSavePages({ data: [] });
    assert.deepEqual(errors.mock.calls[0].arguments, [
      "Something wrong happened when saving the edited PDF.\nPlease file a bug.",
    ]);
  });

  it("a rebuild that cannot carry the unsaved edits is reported and reaches no hook", async () => {
    const errors = mock.method(console, "error", () => {});
    globalThis.quellinSaveFile = async () =>
      assert.fail("nothing may be written without the edits");
    const app = fakeApp({ structural: true, annotations: 1 });
    app.pdfDocument.extractPages = async () => {
      throw new Error("the edits could not be written");
    };
    await app.downloadOrSave();
    assert.equal(errors.mock.calls[0].arguments[0], "Quellin PDF: save failed");
    assert.equal(errors.mock.calls[0].arguments[1].message, "the edits could not be written");
    assert.equal(app.classes.has("wait"), false);
  });

  it("looks each hook up when it is used, so hooks installed or removed later count", async () => {
    const app = fakeApp();
    const calls = [];
    globalThis.quellinSaveFile = async (data) => calls.push(data);
    await app.downloadOrSave();
    delete globalThis.quellinSaveFile;
    await app.downloadOrSave();
    assert.deepEqual(calls, [LOADED]);
    assert.equal(app.log.filter((e) => e[0] === "download").length, 1);
  });

  it("keeps each download event's run, so its sender learns when the save has ended", async () => {
    let release;
    globalThis.quellinSaveFile = () => new Promise((resolve) => (release = resolve));
    const app = fakeApp();
    const payload = { source: "quellinMenu" };
    app.downloadOrSave(payload);
    const run = saveRunFor(payload);
    assert.ok(run instanceof Promise);
    let ended = false;
    run.then(() => (ended = true));
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(ended, false);
    release(true);
    await run;
    assert.equal(ended, true);
    assert.equal(saveRunFor({ source: "quellinMenu" }), undefined);
  });
});
