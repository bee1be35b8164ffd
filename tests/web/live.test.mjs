// The page side of documents that follow their files: what a host report of a
// changed or vanished file does to each tab, how the active document is
// reloaded in place, and where the reader's place goes across the reload.
import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";

import { installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";

installDom();
const main = document.createElement("div");
main.id = "mainContainer";
document.body.append(main);
const fakes = await import("./lib/live-fakes.mjs");
fakeModules(new URL("./lib/live-fakes.mjs", import.meta.url), fakes.FAKED);
const { calls, state, reset } = fakes;
const live = await import("../../src/web/quellin/live.js");

const bytesOf = (text) => [...Buffer.from(text, "latin1")];
const PDF = bytesOf("%PDF-1.7\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
// A writer stopped halfway: the start of the same file.
const HALF = PDF.slice(0, 24);

// A viewer that records what the reload asks of it and plays the events
// pdf.js sends while it loads.
function fakeViewer() {
  const handlers = new Map();
  const viewer = {
    currentPageNumber: 7,
    currentScaleValue: "1.5",
    pagesRotation: 90,
    scrollMode: 0,
    spreadMode: 0,
    pagesCount: 12,
    _location: { pageNumber: 7, left: 10, top: 500 },
    scrollPageIntoView: (args) => calls.push(["scrollPageIntoView", args]),
  };
  const app = {
    initializedPromise: Promise.resolve(),
    pdfViewer: viewer,
    pdfDocument: { annotationStorage: { resetModified: () => {} } },
    viewsManager: {
      visibleView: 2,
      switchView: (view) => calls.push(["switchView", view]),
      close: () => calls.push(["closeSidebar"]),
    },
    eventBus: {
      on: (name, fn) => handlers.set(name, [...(handlers.get(name) ?? []), fn]),
      off: (name, fn) =>
        handlers.set(
          name,
          (handlers.get(name) ?? []).filter((f) => f !== fn),
        ),
    },
    open: async (source) => {
      calls.push(["open", [...source.data], source.url]);
      // A fresh document shows page 1 at its default view until the place is
      // restored.
      Object.assign(viewer, { currentPageNumber: 1, currentScaleValue: "auto", pagesRotation: 0 });
      app.viewsManager.visibleView = 0;
      for (const fn of handlers.get("documentinit") ?? []) {
        fn();
      }
    },
  };
  return app;
}

const tab = (id, path, extra = {}) => ({ id, path, name: path.split("/").at(-1), ...extra });
const settle = () => new Promise((r) => setTimeout(r, 0));
const opened = () => calls.filter((c) => c[0] === "open");

describe("news of a tab's file", () => {
  beforeEach(() => {
    state.viewer = fakeViewer();
  });

  it("reloads the active tab in place, keeping page, zoom, place, rotation and sidebar", async () => {
    const a = tab(1, "/docs/a.pdf");
    reset({ files: { "/docs/a.pdf": PDF }, tabList: [a, tab(2, "/docs/b.pdf")], active: 1 });
    live.onFileChanged({ path: "/docs/a.pdf", state: "changed" });
    await settle();
    await live.reloadInPlace(a); // waits for the queued reload
    assert.equal(opened().length, 2);
    assert.deepEqual(opened()[0].slice(1), [PDF, "quellin-file://localhost/docs/a.pdf"]);
    const viewer = state.viewer.pdfViewer;
    assert.deepEqual([viewer.currentScaleValue, viewer.pagesRotation], ["1.5", 90]);
    const scroll = calls.find((c) => c[0] === "scrollPageIntoView")[1];
    assert.equal(scroll.pageNumber, 7);
    assert.deepEqual(scroll.destArray, [null, { name: "XYZ" }, 10, 500, null]);
    assert.ok(calls.some((c) => c[0] === "switchView" && c[1] === 2));
  });

  it("clamps the page to a document that got shorter and skips the place within it", () => {
    const app = fakeViewer();
    app.pdfViewer.pagesCount = 4;
    calls.length = 0;
    live.restoreView(app, {
      page: 9,
      scale: "page-fit",
      rotation: 0,
      sidebarView: 0,
      left: 1,
      top: 2,
    });
    const scroll = calls.find((c) => c[0] === "scrollPageIntoView")[1];
    assert.equal(scroll.pageNumber, 4);
    assert.equal(scroll.destArray, undefined);
    assert.ok(calls.some((c) => c[0] === "closeSidebar"));
  });

  it("tells a whole file from one caught half-written", () => {
    const cases = [
      ["%PDF-1.7 ... %%EOF", true],
      ["%PDF-1.7 ... %%EOF\r\n   ", true],
      ["junk before the header %PDF-1.4 ... %%EOF", true],
      ["%PDF-1.7 ... half of an object", false],
      ["%%EOF without a header at all", false],
      ["%PDF-1.7 %%EOF", false], // too short to be a document
      [`%PDF-1.7 ${"x".repeat(2000)} %%EOF ${"y".repeat(1100)}`, false],
    ];
    for (const [text, whole] of cases) {
      assert.equal(live.looksWhole(new Uint8Array(bytesOf(text))), whole, text.slice(0, 40));
    }
  });

  it("leaves a file caught half-written alone, and reloads it once whole", async () => {
    const a = tab(1, "/docs/a.pdf");
    reset({ files: { "/docs/a.pdf": HALF }, tabList: [a], active: 1 });
    assert.equal(await live.reloadInPlace(a), false);
    assert.equal(opened().length, 0);
    state.files.set("/docs/a.pdf", PDF);
    assert.equal(await live.reloadInPlace(a), true);
    assert.equal(opened().length, 1);
  });

  it("asks with the bar instead when the active tab has unsaved work; Keep mine and Reload", async () => {
    const a = tab(1, "/docs/a.pdf");
    reset({ files: { "/docs/a.pdf": PDF }, tabList: [a], active: 1 });
    state.unsaved = "edits";
    live.onFileChanged({ path: "/docs/a.pdf", state: "changed" });
    await settle();
    assert.equal(opened().length, 0);
    assert.equal(a.changedOnDisk, true);
    live.renderFileBar();
    const bar = document.getElementById(live.BAR_ID);
    assert.equal(bar.querySelector("span").textContent, "\u201ca.pdf\u201d changed on disk.");
    const button = (label) => bar.querySelectorAll("button").find((b) => b.textContent === label);
    button("Keep mine").click();
    assert.equal(a.changedOnDisk, false);

    live.onFileChanged({ path: "/docs/a.pdf", state: "changed" });
    live.renderFileBar();
    state.confirm = false;
    button("Reload").click();
    await settle();
    assert.deepEqual(calls.find((c) => c[0] === "confirmLeavingDocument").slice(1), [1, true]);
    assert.equal(opened().length, 0, "declined: nothing reloads");
    state.confirm = true;
    button("Reload").click();
    await settle();
    await live.reloadInPlace(a, { discard: true });
    assert.ok(opened().length >= 1);
    assert.equal(a.changedOnDisk, false);
  });

  it("marks a vanished file on every tab of it, keeps the document, and Save asks where", async () => {
    const a = tab(1, "/docs/a.pdf");
    const other = tab(2, "/docs/other.pdf");
    reset({ files: {}, tabList: [a, other], active: 1 });
    live.onFileChanged({ path: "/docs/a.pdf", state: "gone" });
    live.onFileChanged({ path: "/docs/unknown.pdf", state: "gone" });
    await settle();
    assert.equal(a.gone, true);
    assert.equal(other.gone, undefined);
    assert.equal(opened().length, 0);
    assert.equal(live.saveTargetOf(a), null);
    assert.equal(live.saveTargetOf(other), "/docs/other.pdf");
    assert.equal(live.saveTargetOf({ ...other, data: new Uint8Array(1) }), null);
    live.renderFileBar();
    assert.equal(
      document.getElementById(live.BAR_ID).textContent,
      "\u201ca.pdf\u201d is no longer on disk.",
    );
    // An inactive tab's file changing needs nothing: it is read when shown.
    live.onFileChanged({ path: "/docs/other.pdf", state: "changed" });
    await settle();
    assert.equal(opened().length, 0);
  });

  it("tells the host the open files when the list changes, leaving out in-memory documents", async () => {
    reset();
    live.followOpenFiles();
    await live.installLiveFiles(null);
    const watched = () => calls.filter((c) => c[1] === "bridge/watch_files").map((c) => c[2].paths);
    // A page starting without tabs says nothing: the grants of tabs it is
    // about to bring back stay.
    fakes.updateChrome();
    await settle();
    assert.deepEqual(watched(), []);
    fakes.tabs.push(tab(1, "/docs/a.pdf"), tab(2, "inner.pdf", { data: new Uint8Array(1) }));
    fakes.updateChrome();
    fakes.updateChrome();
    await settle();
    assert.deepEqual(watched(), [["/docs/a.pdf"]]);
    fakes.tabs.splice(0);
    fakes.updateChrome();
    await settle();
    assert.deepEqual(watched(), [["/docs/a.pdf"], []]);
    // The host's news reaches the handler it subscribed.
    assert.equal(typeof state.subscribers.get(live.FILE_CHANGED_EVENT), "function");
  });
});
