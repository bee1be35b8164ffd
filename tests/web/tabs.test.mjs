import assert from "node:assert/strict";
import { describe, it, mock } from "node:test";
import {
  activateTab,
  activeTab,
  activeTabId,
  baseName,
  closeTab,
  cycleTab,
  findTab,
  normPath,
  onChrome,
  openPaths,
  queueViewerOp,
  setWindowTitle,
  tabs,
  updateChrome,
} from "../../src/web/quellin/tabs.js";
import { fakeHost, fakeViewer, settle, setup, url } from "./fakes.mjs";

const names = () => tabs.map((t) => t.name);
const opens = (viewer) => viewer.log.filter((l) => l.startsWith("open "));

describe("path identity", () => {
  it("normPath folds Windows drive and UNC paths and keeps every other path exact", () => {
    const cases = [
      ["C:\\Docs\\A.pdf", "c:/docs/a.pdf", true],
      ["c:/Docs/A.PDF", "C:\\docs\\a.pdf", true],
      ["\\\\Server\\Share\\Report.pdf", "\\\\server\\share\\REPORT.pdf", true],
      ["/Docs/A.pdf", "/Docs/a.pdf", false],
      ["/docs/./a.pdf", "/docs/a.pdf", false],
      ["/docs//a.pdf", "/docs/a.pdf", false],
      // Not a drive path: no separator after the colon, or a relative path.
      ["C:Docs.pdf", "c:docs.pdf", false],
      ["docs/A.pdf", "docs/a.pdf", false],
    ];
    for (const [a, b, same] of cases) {
      assert.equal(normPath(a) === normPath(b), same, `${a} vs ${b}`);
    }
    assert.equal(normPath("C:/Docs/A.pdf"), "c:\\docs\\a.pdf");
    assert.equal(normPath("/Users/a/Report.PDF"), "/Users/a/Report.PDF");
  });

  it("baseName takes what follows the last slash or backslash", () => {
    const cases = [
      ["/Users/a/Report.pdf", "Report.pdf"],
      ["C:\\Docs\\sub/b.pdf", "b.pdf"],
      ["\\\\srv\\share\\c.pdf", "c.pdf"],
      ["plain.pdf", "plain.pdf"],
      ["/dir/", ""],
      ["/tmp/<img src=x onerror=alert(1)>.pdf", "<img src=x onerror=alert(1)>.pdf"],
    ];
    for (const [p, name] of cases) {
      assert.equal(baseName(p), name, p);
    }
  });
});

describe("viewer-operation queue", () => {
  it("runs tasks one at a time in order, past failures, and hands each caller its own outcome", async () => {
    setup();
    const order = [];
    let release;
    const first = queueViewerOp(
      () =>
        new Promise((resolve) => {
          order.push("first start");
          release = () => {
            order.push("first end");
            resolve(1);
          };
        }),
    );
    const failing = queueViewerOp(async () => {
      order.push("second");
      throw new Error("boom");
    });
    const third = queueViewerOp(async () => {
      order.push("third");
      return 3;
    });
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(order, ["first start"], "later tasks wait for the running one");
    release();
    assert.equal(await first, 1);
    await assert.rejects(failing, /boom/);
    assert.equal(await third, 3);
    assert.deepEqual(order, ["first start", "first end", "second", "third"]);
  });
});

describe("opening paths", () => {
  it("keeps PDF paths only (any case of the extension) and ignores batches without one", async () => {
    const { host, viewer } = setup();
    await openPaths(["/a/notes.txt", 42, null, "/a/archive.pdf.zip"]);
    await openPaths(undefined);
    await openPaths("/a/single.pdf");
    await settle();
    assert.equal(tabs.length, 0);
    assert.deepEqual(viewer.log, []);
    assert.deepEqual(host.titles, []);

    await openPaths(["/Users/a/Report.PDF", "/Users/a/notes.txt"]);
    await settle();
    assert.deepEqual(names(), ["Report.PDF"]);
    assert.deepEqual(opens(viewer), [`open ${url("/Users/a/Report.PDF")}`]);
  });

  it("appends new files, keeps an already open one in place with its first path, and activates the last", async () => {
    const { host, viewer } = setup();
    await openPaths(["C:\\Docs\\B.pdf"]);
    await settle();
    await openPaths(["/x/a.pdf", "c:/docs/b.pdf", "/x/c.pdf"]);
    await settle();
    assert.deepEqual(
      tabs.map((t) => [t.id, t.path, t.name]),
      [
        [1, "C:\\Docs\\B.pdf", "B.pdf"],
        [2, "/x/a.pdf", "a.pdf"],
        [3, "/x/c.pdf", "c.pdf"],
      ],
    );
    assert.equal(activeTab().name, "c.pdf");
    // Only the active tab's file is loaded; the others load when switched to.
    assert.deepEqual(opens(viewer), [`open ${url("C:\\Docs\\B.pdf")}`, `open ${url("/x/c.pdf")}`]);
    assert.equal(host.titles.at(-1), "c.pdf \u2014 Quellin PDF");
    assert.deepEqual(tabs[0].bookmarks, []);
    assert.equal(tabs[0].bookmarksDirty, false);
  });

  it("reloads the active tab when its file is opened again, and does nothing on activating it", async () => {
    const { viewer } = setup();
    await openPaths(["/x/a.pdf"]);
    await settle();
    await activateTab(activeTabId);
    await settle();
    assert.equal(opens(viewer).length, 1, "activating the active tab does nothing");
    await openPaths(["/x/a.pdf"]);
    await settle();
    assert.equal(opens(viewer).length, 2, "opening it again reloads it");
    assert.equal(tabs.length, 1);
  });

  it("clears pdf.js's modified mark before each open and close, so leaving never saves", async () => {
    const host = fakeHost({ confirm: true });
    const { viewer } = setup({ host });
    await openPaths(["/x/a.pdf", "/x/b.pdf"]);
    await settle();
    viewer.edit();
    await activateTab(tabs[0].id);
    await settle();
    assert.deepEqual(viewer.log.slice(-2), [`reset ${url("/x/b.pdf")}`, `open ${url("/x/a.pdf")}`]);
    viewer.edit();
    await closeTab(tabs[1].id);
    await closeTab(tabs[0].id);
    await settle();
    assert.deepEqual(viewer.log.slice(-2), [`reset ${url("/x/a.pdf")}`, "close"]);
  });
});

describe("superseded opens", () => {
  it("opens only the last of several switches made while an open is running", async () => {
    const viewer = fakeViewer({ hold: true });
    setup({ viewer });
    await openPaths(["/x/a.pdf", "/x/b.pdf", "/x/c.pdf", "/x/d.pdf"]);
    await new Promise((r) => setImmediate(r));
    // d is opening; switch to b, then c, then a while it runs.
    for (const i of [1, 2, 0]) {
      await activateTab(tabs[i].id);
    }
    assert.equal(activeTab().name, "a.pdf", "the strip follows at once");
    viewer.pending.shift().resolve();
    await new Promise((r) => setImmediate(r));
    await new Promise((r) => setImmediate(r));
    viewer.pending.shift()?.resolve();
    await settle();
    assert.deepEqual(opens(viewer), [`open ${url("/x/d.pdf")}`, `open ${url("/x/a.pdf")}`]);
    assert.equal(viewer.pdfDocument.url, url("/x/a.pdf"));
  });

  it("a tab closed while its open waits is not opened", async () => {
    const viewer = fakeViewer({ hold: true });
    setup({ viewer });
    await openPaths(["/x/a.pdf"]);
    await new Promise((r) => setImmediate(r));
    await openPaths(["/x/b.pdf"]);
    await closeTab(tabs[1].id);
    viewer.pending.shift().resolve();
    await new Promise((r) => setImmediate(r));
    viewer.pending.shift()?.resolve();
    await settle();
    assert.deepEqual(opens(viewer), [`open ${url("/x/a.pdf")}`, `open ${url("/x/a.pdf")}`]);
  });
});

describe("closing tabs", () => {
  async function threeTabs(activeIndex) {
    const env = setup();
    await openPaths(["/x/a.pdf", "/x/b.pdf", "/x/c.pdf"]);
    await activateTab(tabs[activeIndex].id);
    await settle();
    env.viewer.log.length = 0;
    return env;
  }

  it("activates the right-hand neighbour of the active middle tab, or the new last after the last", async () => {
    const cases = [
      [1, 1, "c.pdf"],
      [2, 2, "b.pdf"],
      [0, 0, "b.pdf"],
    ];
    for (const [activeIndex, closeIndex, next] of cases) {
      const { viewer } = await threeTabs(activeIndex);
      await closeTab(tabs[closeIndex].id);
      await settle();
      assert.equal(activeTab().name, next, `closing tab ${closeIndex}`);
      assert.deepEqual(opens(viewer), [`open ${url(`/x/${next}`)}`]);
      assert.equal(tabs.length, 2);
    }
  });

  it("closing an inactive tab leaves the active document alone", async () => {
    const { viewer, host } = await threeTabs(2);
    await closeTab(tabs[0].id);
    await settle();
    assert.equal(activeTab().name, "c.pdf");
    assert.deepEqual(viewer.log, []);
    assert.deepEqual(names(), ["b.pdf", "c.pdf"]);
    assert.equal(host.titles.at(-1), "c.pdf \u2014 Quellin PDF");
  });

  it("closing the last tab closes the document, shows the empty title, and ids are never reused", async () => {
    const { viewer, host } = setup();
    await openPaths(["/x/a.pdf"]);
    await settle();
    await closeTab(tabs[0].id);
    await settle();
    assert.equal(activeTabId, null);
    assert.equal(viewer.log.at(-1), "close");
    assert.equal(viewer.pdfDocument, null);
    assert.equal(host.titles.at(-1), "Quellin PDF");
    await openPaths(["/x/a.pdf"]);
    assert.equal(tabs[0].id, 2);
    await closeTab(99);
    assert.equal(tabs.length, 1, "unknown ids are ignored");
  });

  it("asks before closing a tab with unsaved work, and keeps it on Cancel", async () => {
    const host = fakeHost({ confirm: false });
    setup({ host });
    await openPaths(["/x/a.pdf", "/x/b.pdf"]);
    await settle();
    tabs[0].bookmarksDirty = true;
    await closeTab(tabs[0].id);
    assert.deepEqual(names(), ["a.pdf", "b.pdf"]);
    assert.equal(
      host.confirms[0].text,
      '"a.pdf" has bookmark changes that were not saved into the PDF. Close it anyway?',
    );
    await closeTab(tabs[1].id);
    assert.deepEqual(names(), ["a.pdf"], "a tab without unsaved work closes without a question");
    assert.equal(host.confirms.length, 1);
  });
});

describe("cycling", () => {
  it("steps to the next and previous tab, wrapping at both ends; with one tab it does nothing", async () => {
    const { viewer } = setup();
    await openPaths(["/x/a.pdf"]);
    await settle();
    await cycleTab(1);
    await cycleTab(-1);
    await settle();
    assert.equal(opens(viewer).length, 1);

    await openPaths(["/x/b.pdf", "/x/c.pdf"]);
    const seen = [];
    for (const dir of [1, 1, -1, -1, -1]) {
      await cycleTab(dir);
      seen.push(activeTab().name);
    }
    assert.deepEqual(seen, ["a.pdf", "b.pdf", "a.pdf", "c.pdf", "b.pdf"]);
  });
});

describe("chrome and title", () => {
  it("sends each distinct title once, with a star for unsaved bookmark edits", async () => {
    const { host } = setup();
    setWindowTitle("Quellin PDF");
    setWindowTitle("Quellin PDF");
    await openPaths(["/x/a.pdf"]);
    updateChrome();
    findTab(1).bookmarksDirty = true;
    updateChrome();
    updateChrome();
    findTab(1).bookmarksDirty = false;
    updateChrome();
    assert.deepEqual(host.titles, [
      "Quellin PDF",
      "a.pdf \u2014 Quellin PDF",
      "* a.pdf \u2014 Quellin PDF",
      "a.pdf \u2014 Quellin PDF",
    ]);
  });

  it("ignores a failing title update and a failing chrome listener", async () => {
    const host = fakeHost();
    host.setTitle = () => Promise.reject(new Error("no window"));
    setup({ host });
    const errors = mock.method(console, "error", () => {});
    const seen = [];
    onChrome(() => {
      throw new Error("broken strip");
    });
    onChrome(() => seen.push(tabs.length));
    await openPaths(["/x/a.pdf"]);
    await settle();
    errors.mock.restore();
    assert.deepEqual(seen, [1]);
    assert.equal(activeTab().name, "a.pdf");
  });
});

describe("a file that cannot be opened", () => {
  it("stays the active tab over an empty viewer, with a dialog naming it and the error", async () => {
    const { host, viewer } = setup();
    viewer.failures.set(url("/x/broken.pdf"), new Error("Invalid PDF structure."));
    viewer.failures.set(url("/x/odd.pdf"), "plain failure");
    const errors = mock.method(console, "error", () => {});
    await openPaths(["/x/broken.pdf"]);
    await settle();
    await openPaths(["/x/odd.pdf"]);
    await settle();
    const lines = errors.mock.calls.map((c) => c.arguments);
    errors.mock.restore();
    assert.deepEqual(host.messages, [
      {
        text: "Couldn't open broken.pdf.\n\nInvalid PDF structure.",
        title: "Quellin PDF",
        kind: "error",
      },
      { text: "Couldn't open odd.pdf.\n\nplain failure", title: "Quellin PDF", kind: "error" },
    ]);
    assert.equal(lines[0][0], "Quellin PDF: failed to open");
    assert.equal(lines[0][1], "/x/broken.pdf");
    assert.equal(activeTab().name, "odd.pdf");
    assert.equal(viewer.pdfDocument, null);
    assert.equal(tabs.length, 2);
  });
});

describe("reading files through the bridge", () => {
  // A host whose readFile answers from `files` once the test releases it.
  function readingHost(files) {
    const host = fakeHost();
    host.reads = [];
    host.readFile = (path) => {
      const gate = { path };
      host.reads.push(gate);
      return new Promise((resolve, reject) => {
        gate.release = () =>
          path in files
            ? resolve(files[path])
            : reject(
                new Error(`Unexpected server response (403) while retrieving PDF "${url(path)}".`),
              );
      });
    };
    return host;
  }

  it("opens the bytes with the file's URL, and drops a read overtaken by another switch", async () => {
    const host = readingHost({ "/x/a.pdf": new Uint8Array([1]), "/x/b.pdf": new Uint8Array([2]) });
    const viewer = fakeViewer();
    const sources = [];
    const open = viewer.open.bind(viewer);
    viewer.open = (source) => {
      sources.push(source);
      return open(source);
    };
    setup({ host, viewer });
    await openPaths(["/x/a.pdf", "/x/b.pdf"]);
    await new Promise((r) => setImmediate(r));
    // b's bytes are being read when the user switches to a.
    await activateTab(tabs[0].id);
    host.reads.shift().release();
    await new Promise((r) => setImmediate(r));
    await new Promise((r) => setImmediate(r));
    host.reads.shift().release();
    await settle();
    assert.deepEqual(sources, [{ data: new Uint8Array([1]), url: url("/x/a.pdf") }]);
  });

  it("reports a refused read like a failed open", async () => {
    const host = readingHost({});
    const { viewer } = setup({ host });
    const errors = mock.method(console, "error", () => {});
    await openPaths(["/x/.hidden/secret.pdf"]);
    await new Promise((r) => setImmediate(r));
    host.reads.shift().release();
    await settle();
    errors.mock.restore();
    assert.deepEqual(host.messages, [
      {
        text: `Couldn't open secret.pdf.\n\nUnexpected server response (403) while retrieving PDF "${url("/x/.hidden/secret.pdf")}".`,
        title: "Quellin PDF",
        kind: "error",
      },
    ]);
    assert.deepEqual(opens(viewer), []);
  });
});
