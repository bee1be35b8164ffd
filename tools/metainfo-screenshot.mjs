// Takes the screenshot that the AppStream metadata lists: the real app with a
// sample document open and the page thumbnails beside it. Run it inside the
// end-to-end environment (Xvfb, D-Bus session, private home):
//   bash tests/e2e/run.sh build tools/metainfo-screenshot.mjs
// and it writes packaging/screenshots/main.png.
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { simplePdf } from "../tests/lib/fixtures.mjs";
import { App, ROOT, tempDir, waitFor } from "../tests/lib/app.mjs";

test("metainfo screenshot", async () => {
  const dir = tempDir("quellin-shot-");
  const file = path.join(dir, "Quarterly report.pdf");
  fs.writeFileSync(file, simplePdf(4));
  const app = await App.start();
  try {
    await app.evalPromise(
      `await PDFViewerApplication.open({ url: hostBridge.fileUrl(args[0]) });`,
      file,
    );
    await waitFor(
      () => app.exec(`return !!document.querySelector('.page[data-page-number="2"] canvas')`),
      {
        what: "the pages",
      },
    );
    // Whole pages, with the thumbnails beside them.
    await app.exec(`PDFViewerApplication.pdfViewer.currentScaleValue = "page-fit";
      PDFViewerApplication.viewsManager.open(); return true;`);
    await waitFor(
      () =>
        app.exec(`const t = PDFViewerApplication.pdfThumbnailViewer;
      return [0, 1, 2].every((i) => t.getThumbnail(i)?.renderingState === 3)`),
      {
        what: "the thumbnails",
      },
    );
    await sleep(1500);
    const out = path.join(ROOT, "packaging/screenshots/main.png");
    fs.mkdirSync(path.dirname(out), { recursive: true });
    await app.screenshot(out);
    console.log(`wrote ${out}`);
  } finally {
    await app.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
