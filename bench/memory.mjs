// Memory: (i) every process of the app (PSS) with a 14-page, 1 MB paper shown
// against MiniBrowser's processes on a blank page, and (j) after 20 tabs of
// such papers opened, scrolled through and closed against after the first.
// PSS counts a page shared by several processes once in all, so the sums
// compare whole applications. Also where the web process's memory goes, by
// kind of mapping, with the app empty and with the paper shown.
import fs from "node:fs";
import path from "node:path";
import WebDriver from "webdriver";
import { App, startDriver, tempDir, waitFor } from "../tests/lib/app.mjs";
import {
  PAINT_HELPER,
  RUNS,
  commandOf,
  median,
  processTree,
  pssByKind,
  treePssKiB,
  writePaperPdf,
} from "./lib.mjs";
import { MINIBROWSER } from "./startup.mjs";

const SETTLE_MS = 2000;
const settle = () => new Promise((r) => setTimeout(r, SETTLE_MS));

// MiniBrowser on a blank page: PSS of the browser and its web and network
// processes (everything the driver started, the driver itself left out).
async function miniBrowserKiB() {
  const { port, driver } = await startDriver();
  try {
    const client = await WebDriver.newSession({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "error",
      capabilities: { "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } },
    });
    await client.navigateTo("about:blank");
    await settle();
    const kib = treePssKiB(driver.pid, { withRoot: false });
    await client.deleteSession().catch(() => {});
    return kib;
  } finally {
    driver.kill();
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
  }
}

function webProcess(appPid) {
  return processTree(appPid).find((p) => /WebKitWebProcess/.test(commandOf(p))) ?? null;
}

// Opens `file` as a tab and scrolls through all its pages, each drawn.
async function openAndScroll(app, file) {
  const name = encodeURIComponent(path.basename(file));
  await app.exec(`window.__quellinHost.dispatch("open-file", [arguments[0]]); return true;`, file);
  const pages = await waitFor(
    () =>
      app.exec(
        `const v = PDFViewerApplication;
         return v.pdfDocument && v.url.endsWith(arguments[0]) && v.pdfViewer.pagesCount;`,
        name,
      ),
    { timeout: 120000, interval: 100, what: `${name} open` },
  );
  for (let p = 1; p <= pages; p++) {
    await waitFor(
      () =>
        app.exec(
          `const v = PDFViewerApplication;
           if (v.page !== arguments[0]) { v.page = arguments[0]; }
           return v.pdfViewer.getPageView(arguments[0] - 1)?.renderingState === 3;`,
          p,
        ),
      { timeout: 120000, interval: 100, what: `page ${p} of ${name} drawn` },
    );
  }
}

const closeActiveTab = (app) =>
  app.exec(
    `window.dispatchEvent(new KeyboardEvent("keydown", { key: "w", ctrlKey: true, bubbles: true, cancelable: true }));
     return true;`,
  );

const formatKinds = (kinds) =>
  kinds
    .filter(([, kib]) => kib >= 1024)
    .map(([kind, kib]) => `    ${(kib / 1024).toFixed(0).padStart(5)} MiB  ${kind}`)
    .join("\n");

export async function measureMemory() {
  const dir = tempDir("quellin-bench-mem-");
  const papers = [];
  for (let i = 0; i < 21; i++) {
    papers.push(path.join(dir, `paper ${i}.pdf`));
    writePaperPdf(papers[i], { seed: i });
  }
  const sizeMiB = fs.statSync(papers[0]).size / 1024 / 1024;
  const base = [];
  const shown = [];
  const empty = [];
  let kindsEmpty = [];
  let kindsShown = [];
  let canvases = null;
  let first = null;
  let after = null;
  try {
    const runs = Math.max(1, Math.min(RUNS, 3));
    for (let i = 0; i < runs; i++) {
      base.push(await miniBrowserKiB());
      const app = await App.start();
      try {
        await app.exec(`${PAINT_HELPER}; return true;`);
        await settle();
        empty.push(treePssKiB(app.pid));
        kindsEmpty = pssByKind(webProcess(app.pid));
        await app.exec(
          `window.__benchShown = false;
           window.__benchPainted().then(() => { window.__benchShown = true; });
           window.__quellinHost.dispatch("open-file", [arguments[0]]);
           return true;`,
          papers[0],
        );
        await waitFor(() => app.exec("return window.__benchShown"), {
          timeout: 120000,
          interval: 100,
          what: "the paper shown",
        });
        await settle();
        shown.push(treePssKiB(app.pid));
        kindsShown = pssByKind(webProcess(app.pid));
        canvases = await app.exec(
          `const all = [...document.querySelectorAll("canvas")];
           return { count: all.length, mib: all.reduce((s, c) => s + c.width * c.height * 4, 0) / 1048576,
                    thumbnails: document.querySelectorAll("#thumbnailsView img, #thumbnailsView canvas").length };`,
        );
        if (i === runs - 1) {
          // (j) in the last app: the paper shown is scrolled through first.
          await app.client.setTimeouts(undefined, undefined, 180000);
          app.promiseTimeout = 600000;
          await openAndScroll(app, papers[0]);
          await settle();
          first = treePssKiB(app.pid);
          for (let n = 1; n <= 20; n++) {
            await openAndScroll(app, papers[n]);
          }
          for (let n = 0; n < 20; n++) {
            await closeActiveTab(app);
            await new Promise((r) => setTimeout(r, 200));
          }
          // Back to the first paper, a page of it drawn (the tab keeps its
          // place, the last page).
          let state = null;
          await waitFor(
            async () => {
              state = (
                await app.evalPromise(
                  `const { tabs: t } = await import("quellin://localhost/web/quellin.js");
                   const v = PDFViewerApplication;
                   const page = v.pdfViewer.currentPageNumber;
                   return { tabs: t.tabs.length, shown: Boolean(v.pdfDocument) && v.url === hostBridge.fileUrl(args[0]),
                            page, drawn: v.pdfViewer.getPageView(page - 1)?.renderingState === 3 };`,
                  papers[0],
                )
              ).value;
              return state && state.tabs === 1 && state.shown && state.drawn;
            },
            {
              timeout: 180000,
              interval: 500,
              what: "the first paper shown again",
            },
          ).catch((e) => {
            throw new Error(`${e.message}: ${JSON.stringify(state)}`);
          });
          await settle();
          after = treePssKiB(app.pid);
        }
      } finally {
        await app.quit();
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const mib = (kib) => kib / 1024;
  const rows = [
    {
      id: "i",
      what: `PSS of every app process, ${sizeMiB.toFixed(1)} MB 14-page paper shown`,
      value: mib(median(shown)),
      base: mib(median(base)),
      baseWhat: "MiniBrowser, blank page",
      unit: "MiB",
      goal: 1.5,
    },
    {
      id: "i₀",
      what: "same, no document (empty viewer)",
      value: mib(median(empty)),
      base: mib(median(base)),
      baseWhat: "MiniBrowser, blank page",
      unit: "MiB",
      goal: null,
    },
    {
      id: "j",
      what: "PSS after 20 tabs of papers opened, scrolled through, closed",
      value: mib(after),
      base: mib(first),
      baseWhat: "after the first",
      unit: "MiB",
      goal: 1.1,
    },
  ];
  const section =
    "Web process PSS by kind of mapping (last run)\n" +
    `  empty viewer:\n${formatKinds(kindsEmpty)}\n` +
    `  paper shown (${canvases?.count ?? 0} canvases, ${(canvases?.mib ?? 0).toFixed(1)} MiB of canvas pixels, ` +
    `${canvases?.thumbnails ?? 0} thumbnails):\n${formatKinds(kindsShown)}`;
  return { rows, sections: [section] };
}
