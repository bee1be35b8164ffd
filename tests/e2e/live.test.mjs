// Documents that follow their files on disk, in the real window: another
// program rewrites, replaces or deletes the open file, and the tab reloads in
// place, asks, or says the file is gone. Our own saves never reload twice.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { App, tempDir, waitFor } from "../lib/app.mjs";
import { PdfBuilder } from "../lib/fixtures.mjs";
import { openFiles } from "./lib/features.mjs";
import { drawHighlight } from "./lib/shell.mjs";

// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";
const SHOTS = process.env.QUELLIN_SCREENSHOTS ?? "";

// Twelve pages, each with a coloured band, its number and "Version N", so a
// reload shows in the text and in a screenshot.
function versionedPdf(version, pages = 12) {
  const builder = new PdfBuilder();
  const pagesNum = builder.reserve();
  const font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const colour = ["0.9 0.3 0.3", "0.3 0.6 0.9", "0.3 0.8 0.4", "0.8 0.6 0.2"][version % 4];
  const kids = [];
  for (let i = 1; i <= pages; i++) {
    const content = builder.add(
      PdfBuilder.stream(
        "",
        `${colour} rg 0 600 612 120 re f\n` +
          `BT /F1 40 Tf 0 g 72 500 Td (Page ${i}) Tj ET\n` +
          `BT /F1 28 Tf 0 g 72 300 Td (Version ${version}) Tj ET\n` +
          `BT /F1 14 Tf 0 g 72 60 Td (Bottom of page ${i}) Tj ET`,
      ),
    );
    kids.push(
      builder.add(
        `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
          `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`,
      ),
    );
  }
  builder.set(
    pagesNum,
    `<< /Type /Pages /Kids [${kids.map((n) => `${n} 0 R`).join(" ")}] /Count ${pages} >>`,
  );
  const root = builder.add(`<< /Type /Catalog /Pages ${pagesNum} 0 R >>`);
  return builder.toBytes({ root });
}

describe("documents that follow their files", () => {
  let app;
  let dir;
  let file;
  let version = 1;

  const press = (...keys) => app.key(app.windowId, ...keys);

  // What the viewer shows: page, zoom, place in the page, rotation, sidebar,
  // the version on the current page, how many documents have loaded since
  // the counter was set, and the bar over the viewer.
  async function view() {
    const r = await app.evalPromise(`
      const v = PDFViewerApplication;
      const page = await v.pdfDocument.getPage(v.pdfViewer.currentPageNumber);
      const text = (await page.getTextContent()).items.map((i) => i.str).join(" ");
      const bar = document.getElementById("quellinFileBar");
      const t = (await import("${PAGE}")).tabs;
      const tab = t.activeTab();
      return {
        page: v.pdfViewer.currentPageNumber,
        scale: v.pdfViewer.currentScale,
        top: v.pdfViewer._location?.top,
        left: v.pdfViewer._location?.left,
        rotation: v.pdfViewer.pagesRotation,
        sidebar: v.viewsManager.visibleView,
        version: Number(/Version (\\d+)/.exec(text)?.[1] ?? 0),
        loads: window.__loads,
        blankFrames: window.__blankFrames,
        bar: bar && !bar.classList.contains("hidden") ? bar.textContent : "",
        tabTitle: document.querySelector("#quellinTabBar .qn-active")?.title ?? "",
        gone: Boolean(tab?.gone),
        edits: v.pdfDocument.annotationStorage.size,
      };`);
    if (r.error) {
      throw new Error(r.error);
    }
    return r.value;
  }

  // Counts the documents the viewer loads, and the animation frames in which
  // the viewer showed neither a drawn current page nor the old picture.
  const countLoads = () =>
    app.exec(`
      window.__loads = 0;
      window.__blankFrames = 0;
      if (!window.__counting) {
        window.__counting = true;
        PDFViewerApplication.eventBus.on("documentloaded", () => window.__loads++);
        const frame = () => {
          const drawn = document.querySelector("#viewer .page canvas");
          if (!drawn && !document.querySelector(".qn-reload-cover")) window.__blankFrames++;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }
      return true;`);

  async function shot(name) {
    if (SHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      await app.screenshot(path.join(SHOTS, `${name}.png`));
    }
  }

  // Waits until the current page shows `wanted` and is drawn.
  const waitVersion = (wanted, what) =>
    waitFor(
      async () => {
        const v = await view();
        const drawn = await app.exec(`const v = PDFViewerApplication.pdfViewer;
          return v.getPageView(v.currentPageNumber - 1).renderingState === 3`);
        return v.version === wanted && drawn ? v : null;
      },
      { timeout: 120000, what },
    );

  before(async () => {
    dir = tempDir("quellin-live-");
    file = path.join(dir, "thesis.pdf");
    fs.writeFileSync(file, versionedPdf(version));
    app = await App.start();
    await openFiles(app, [file]);
    // Page 7 of 12 at 150 %, a little way down the page, rotated, with the
    // outline sidebar open.
    await app.exec(`const v = PDFViewerApplication;
      v.pdfViewer.currentScaleValue = "1.5";
      v.pdfViewer.pagesRotation = 90;
      v.pdfViewer.currentPageNumber = 7;
      v.viewsManager.switchView(1, true);
      return true`);
    await sleep(300);
    await app.exec(`document.getElementById("viewerContainer").scrollTop += 120; return true`);
    await waitVersion(1, "page 7 drawn");
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("reloads once in place after a rewrite, a rename over it and a write in three pieces", async () => {
    const start = await view();
    assert.equal(start.page, 7);
    assert.equal(start.scale, 1.5);
    await shot("live-before");

    const writers = {
      "rewritten in place": (bytes) => fs.writeFileSync(file, bytes),
      "replaced by rename": (bytes) => {
        const temp = path.join(dir, ".thesis.pdf.part");
        fs.writeFileSync(temp, bytes);
        fs.renameSync(temp, file);
      },
      "written in three pieces 100 ms apart": async (bytes) => {
        const fd = fs.openSync(file, "w");
        const third = Math.ceil(bytes.length / 3);
        for (let i = 0; i < 3; i++) {
          fs.writeSync(fd, bytes, i * third, Math.min(third, bytes.length - i * third));
          await sleep(100);
        }
        fs.closeSync(fd);
      },
    };
    for (const [how, write] of Object.entries(writers)) {
      await countLoads();
      version += 1;
      await write(versionedPdf(version));
      const after = await waitVersion(version, `the reload after the file was ${how}`);
      // Nothing more arrives once the writes have settled.
      await sleep(1500);
      const settled = await view();
      assert.equal(settled.loads, 1, `${how}: one reload`);
      assert.equal(settled.blankFrames, 0, `${how}: the viewer never showed an empty page`);
      for (const key of ["page", "scale", "rotation", "sidebar", "top", "left"]) {
        assert.equal(after[key], start[key], `${how}: ${key} kept`);
      }
      assert.equal(settled.bar, "", how);
    }
    await shot("live-after");
  });

  it("keeps a half-written file's old rendering and reloads once it is whole", async () => {
    await countLoads();
    const bytes = versionedPdf(version + 1);
    // Only the header and the first objects: nothing the engine can open.
    fs.writeFileSync(file, bytes.subarray(0, 40));
    await sleep(1500);
    let v = await view();
    assert.equal(v.loads, 0, "a file that does not parse is not loaded");
    assert.equal(v.version, version, "the old document stays");
    assert.equal(v.bar, "");
    version += 1;
    fs.writeFileSync(file, bytes);
    v = await waitVersion(version, "the reload of the whole file");
    assert.equal(v.page, 7);
  });

  it("does not reload a second time after a save of our own", async () => {
    await countLoads();
    await app.evalPromise(`const s = (await import("${PAGE}")).save; s.saveActiveTab();`);
    await waitFor(async () => (await view()).loads >= 1, {
      timeout: 60000,
      what: "the reload after the save",
    });
    await sleep(1500);
    assert.equal((await view()).loads, 1, "one load: the save's own");
  });

  // Stands in for the events of a write that ended just before the file was
  // opened and arrive after it is watched: the file is then just as the page
  // read it, and a reload would only interrupt the user (a drag, say).
  it("does not reload for a write that leaves the file as the page read it", async () => {
    await countLoads();
    // The times to the nanosecond, which Node's own calls cannot set.
    const times = path.join(dir, "times");
    execFileSync("cp", ["--preserve=timestamps", file, times]);
    fs.writeFileSync(file, fs.readFileSync(file));
    execFileSync("touch", ["-r", times, file]);
    await sleep(1500);
    assert.equal((await view()).loads, 0);
  });

  it("asks with the bar when the tab has unsaved edits", async () => {
    // The whole first page in view, for the highlight stroke.
    await app.exec(`const v = PDFViewerApplication.pdfViewer;
      v.pagesRotation = 0;
      v.currentScaleValue = "page-fit";
      v.currentPageNumber = 1;
      return true`);
    // The stroke needs the page's editing layer, made when the page is drawn.
    await waitFor(
      () =>
        app.exec(`const p = PDFViewerApplication.pdfViewer.getPageView(0);
          return p.renderingState === 3 && Boolean(p.div.querySelector(".annotationEditorLayer"))`),
      { timeout: 120000, what: "page 1 drawn at its new size" },
    );
    await drawHighlight(app);
    await countLoads();
    fs.writeFileSync(file, versionedPdf(version + 1));
    let v = await waitFor(async () => ((await view()).bar ? view() : null), {
      timeout: 60000,
      what: "the bar",
    });
    assert.match(v.bar, /\u201cthesis\.pdf\u201d changed on disk\.ReloadKeep mine/);
    assert.equal(v.loads, 0);
    assert.ok(v.edits > 0);
    await shot("live-bar");

    // Keep mine: the bar goes, the edit stays, nothing is reloaded.
    await app.exec(`[...document.querySelectorAll("#quellinFileBar button")]
      .find((b) => b.textContent === "Keep mine").click(); return true`);
    v = await view();
    assert.equal(v.bar, "");
    assert.ok(v.edits > 0);
    assert.equal(v.version, version);

    // Another change, and Reload: the discard question first, then the reload.
    version += 2;
    fs.writeFileSync(file, versionedPdf(version));
    await waitFor(async () => (await view()).bar !== "", { timeout: 60000, what: "the bar again" });
    await app.exec(`[...document.querySelectorAll("#quellinFileBar button")]
      .find((b) => b.textContent === "Reload").click(); return true`);
    const question = await app.waitForDialog("Quellin PDF", { timeout: 30000 });
    app.key(question, "Tab", "Return");
    v = await waitVersion(version, "the reload after Discard");
    assert.equal(v.edits, 0);
    assert.equal(v.bar, "");
    assert.equal(v.loads, 1);
  });

  it("says a deleted file is gone, keeps the document and its edits, and Save asks where", async () => {
    await drawHighlight(app);
    fs.rmSync(file);
    const v = await waitFor(async () => ((await view()).gone ? view() : null), {
      timeout: 60000,
      what: "the tab to learn its file is gone",
    });
    assert.equal(v.bar, "\u201cthesis.pdf\u201d is no longer on disk.");
    assert.equal(v.tabTitle, "\u201cthesis.pdf\u201d is no longer on disk.");
    assert.ok(v.edits > 0, "the edits are kept");
    assert.equal(v.version, version, "the document is kept");
    await shot("live-gone");

    press("ctrl+s");
    const dialog = await app.waitForDialog("Save", { timeout: 30000 });
    app.key(dialog, "Escape");
    await waitFor(() => app.dialogs().length === 0, { what: "the Save dialog to close" });
    assert.ok(!fs.existsSync(file), "Save wrote nothing by itself");

    // The file comes back: the tab no longer says it is gone, and asks (it
    // has edits) rather than reloading.
    fs.writeFileSync(file, versionedPdf(version + 1));
    const back = await waitFor(
      async () => ((await view()).bar.includes("changed") ? view() : null),
      {
        timeout: 60000,
        what: "the bar for the file that came back",
      },
    );
    assert.equal(back.gone, false);
  });
});
