// Page edits in the real viewer: after a page is deleted in the Pages panel
// the pages in the main view still show their content. Screenshots are kept
// in $QUELLIN_SCREENSHOTS when it is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../lib/fixtures.mjs";
import { openFiles } from "./lib/features.mjs";
import { App, tempDir, waitFor } from "../lib/app.mjs";

const SHOTS = process.env.QUELLIN_SCREENSHOTS || tempDir("quellin-shots-");

// Share of strongly coloured pixels in the PNG's region {x, y, w, h}: each test
// page carries a coloured box, while a blank page, the margins and the gray
// background have none.
function colourShare(png, { x, y, w, h }) {
  const out = execFileSync(
    "convert",
    [
      png,
      "-crop",
      `${w}x${h}+${x}+${y}`,
      "+repage",
      "-colorspace",
      "HSL",
      "-channel",
      "G",
      "-separate",
      "-threshold",
      "50%",
      "-format",
      "%[fx:mean]",
      "info:",
    ],
    { encoding: "utf8" },
  );
  return Number(out);
}

describe("page edits in the viewer", () => {
  let app;
  let dir;

  before(async () => {
    dir = tempDir();
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // Opens a file as a tab and waits for its pages.
  async function open(file) {
    await openFiles(app, [file]);
    return app.exec(`return PDFViewerApplication.pdfViewer.pagesCount`);
  }

  // The parts of the main view's pages inside the window, below the toolbar.
  const pageBoxes = () =>
    app.exec(`const top = document.getElementById("viewerContainer").getBoundingClientRect().top;
      return [...document.querySelectorAll("#viewer .page")].map((p) => {
        const r = p.getBoundingClientRect();
        const y = Math.max(r.top, top), bottom = Math.min(r.bottom, window.innerHeight);
        return { n: Number(p.dataset.pageNumber), x: Math.round(r.left), y: Math.round(y), w: Math.round(r.width), h: Math.round(bottom - y) };
      }).filter((b) => b.h > 40);`);

  it("after a page is deleted in the Pages panel the visible pages still show their content", async (t) => {
    const file = path.join(dir, "four.pdf");
    fs.writeFileSync(file, simplePdf(4));
    const wired = await app.exec(`return typeof window.quellinConfirmPageSave === "function";`);
    if (!wired) {
      t.skip("the page script does not wire the Pages panel features yet");
      return;
    }
    assert.equal(await open(file), 4);
    // Small pages, so two are visible; the Pages panel open.
    await app.evalPromise(`
      const app = PDFViewerApplication;
      app.pdfViewer.currentScaleValue = "0.4";
      app.viewsManager.switchView(1, true);`);
    // Drawing the pages may take a while on a busy machine; at least two
    // pages must be visible, each showing its content in the end, before and
    // after the deletion.
    const drawn = async (shot) => {
      let last = null;
      const look = async () => {
        await app.screenshot(shot);
        const boxes = await pageBoxes();
        return { boxes, blank: boxes.filter((box) => colourShare(shot, box) <= 0.01) };
      };
      try {
        await waitFor(
          async () => {
            last = await look();
            return last.boxes.length >= 2 && last.blank.length === 0 ? last : null;
          },
          { timeout: 20000, what: "the visible pages drawn" },
        );
      } catch {
        // Reported by the caller with the pages still blank.
      }
      return last;
    };
    const before = await drawn(path.join(SHOTS, "pages-before-delete.png"));
    assert.ok(before.boxes.length >= 2, JSON.stringify(before.boxes));
    assert.deepEqual(
      before.blank.map((box) => box.n),
      [],
      "every visible page drawn before the deletion",
    );

    const r = await app.evalPromise(`
      const app = PDFViewerApplication;
      const box = document.querySelector('#thumbnailsView .thumbnail[page-number="2"] input[type="checkbox"]');
      box.click();
      const edited = new Promise((r) => app.eventBus.on("pagesedited", r, { once: true }));
      app.eventBus.dispatch("editingaction", { source: null, name: "deletePage" });
      await edited;
      await new Promise((r) => setTimeout(r, 1500));
      return app.pdfViewer.pagesCount;`);
    assert.equal(r.value, 3);
    const last = await drawn(path.join(SHOTS, "pages-after-delete.png"));
    assert.deepEqual(last.boxes.map((b) => b.n).slice(0, 2), [1, 2]);
    assert.deepEqual(
      last.blank.map((box) => box.n),
      [],
      "every visible page drawn after the deletion",
    );
  });
});
