// Figures of one running app: (b) opening a 61 MB, 1000-page PDF, (d)
// switching back to a tab, (g) reloading a rewritten file in place, (e)
// memory after opening and closing 20 tabs, (f) CPU time to serve every
// bundle file once. Each opens through the page's own
// path (the tab manager when the page has one, otherwise the bridge's
// readFile and pdf.js's open, as the tab manager does) and is compared with
// pdf.js opening bytes already in the page, measured in the same run.
import fs from "node:fs";
import path from "node:path";
import { waitForFirstPageDrawing } from "../tests/e2e/lib/shell.mjs";
import { App, ROOT, tempDir } from "../tests/lib/app.mjs";
import { slowPagePdf } from "../tests/lib/fixtures.mjs";
import { bundlePage } from "../tools/page-bundle.mjs";
import {
  PAINT_HELPER,
  RUNS,
  commandOf,
  cpuMs,
  median,
  pingsWhile,
  processTree,
  rssKiB,
  writeImagePdf,
} from "./lib.mjs";

// Page-side helpers: open a document the way the application does, and as
// plain pdf.js with bytes in hand.
const OPEN_HELPERS = `${PAINT_HELPER}
  window.__benchHasTabs = window.__quellinHost.dispatch("open-file", []);
  window.__benchAppOpen = async (file) => {
    const painted = window.__benchPainted();
    if (window.__benchHasTabs) {
      window.__quellinHost.dispatch("open-file", [file]);
    } else {
      const data = await hostBridge.readFile(file);
      await PDFViewerApplication.open({ data, url: hostBridge.fileUrl(file) });
    }
    return painted;
  };
  window.__benchSchemeOpen = async (file) => {
    const painted = window.__benchPainted();
    await PDFViewerApplication.open({ url: hostBridge.fileUrl(file) });
    return painted;
  };
  window.__benchDataOpen = async (bytes) => {
    const painted = window.__benchPainted();
    await PDFViewerApplication.open({ data: bytes });
    return painted;
  };
  // Resolves once the page the reader is on has been drawn anew.
  window.__benchCurrentPainted = () => new Promise((resolve) => {
    const bus = PDFViewerApplication.eventBus;
    const onRendered = (e) => {
      if (e.pageNumber === PDFViewerApplication.pdfViewer.currentPageNumber && e.pageNumber !== 1) {
        bus.off("pagerendered", onRendered);
        resolve(performance.now());
      }
    };
    bus.on("pagerendered", onRendered);
  });
  window.__benchKey = (key, shift = false) =>
    window.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, shiftKey: shift,
                                                         bubbles: true, cancelable: true }));`;

function memoryKiB(pid) {
  let total = 0;
  for (const p of processTree(pid)) {
    // The UI process and its web process; the network process serves no
    // document bytes here.
    if (p === pid || /WebKitWebProcess/.test(commandOf(p))) {
      try {
        total += rssKiB(p);
      } catch {
        // ended meanwhile
      }
    }
  }
  return total;
}

// The files of src/ as the bundle ships them: a page's module script stands
// for the modules joined into it.
function bundleFiles() {
  const content = path.join(ROOT, "src");
  const files = fs
    .readdirSync(content, { recursive: true })
    .filter((rel) => fs.statSync(path.join(content, rel)).isFile())
    .map((rel) => rel.split(path.sep).join("/"));
  const joined = new Set();
  for (const page of files.filter((rel) => rel.endsWith(".html"))) {
    for (const [entry, { inputs }] of bundlePage(path.join(content, page), content)) {
      inputs.filter((input) => input !== entry).forEach((input) => joined.add(input));
    }
  }
  return files.filter((rel) => !joined.has(rel)).map((rel) => `/${rel}`);
}

// (h) Find All's complete list over the big document, whose every page says
// "Page N", against the engine's own text extraction of every page,
// interleaved in the same run. The document is opened as a tab first: Find
// All searches the active tab.
async function measureFindAll(app, elapsed, big) {
  await app.evalPromise("await window.__benchAppOpen(args[0]);", big);
  const findAll = [];
  const extract = [];
  for (let i = 0; i <= RUNS; i++) {
    const f = await elapsed(
      `const { findAll: m } = await import("./quellin.js");
       m.hideFindAll();
       document.getElementById("findInput").value = "Page";
       await m.showFindAll();
       while (!m.findAllState(0).done) { await new Promise((r) => setTimeout(r, 5)); }
       if (m.findAllState(0).count !== PDFViewerApplication.pagesCount) {
         throw new Error("Find All did not list one match a page");
       }
       m.hideFindAll()`,
    );
    const x = await elapsed(
      `const d = PDFViewerApplication.pdfDocument;
       for (let p = 1; p <= d.numPages; p++) {
         await (await d.getPage(p)).getTextContent({ disableNormalization: true });
       }`,
    );
    if (i > 0) {
      findAll.push(f);
      extract.push(x);
    }
  }
  return {
    id: "h",
    what: "Find All over 1000 pages → complete list",
    value: median(findAll),
    base: median(extract),
    baseWhat: "text extraction of every page",
    goal: 1.3,
  };
}

// A switch to the next tab, which must be one of the 14-page documents.
const SWITCH_TO_SMALL = `const p = window.__benchPainted(); window.__benchKey("Tab"); await p;
  if (PDFViewerApplication.pagesCount !== 14) {
    throw new Error("the switch landed on a tab of " + PDFViewerApplication.pagesCount + " pages");
  }`;

export async function measureDocuments() {
  const dir = tempDir("quellin-bench-docs-");
  const big = path.join(dir, "big 1000 pages.pdf");
  writeImagePdf(big, { pages: 1000, imageBytes: 61000 });
  const slow = path.join(dir, "slow to draw.pdf");
  const small = [];
  for (let i = 0; i < 23; i++) {
    small.push(path.join(dir, `doc ${i}.pdf`));
    writeImagePdf(small[i], { pages: 14, imageBytes: 20000 });
  }
  const app = await App.start();
  const rows = [];
  try {
    await app.client.setTimeouts(undefined, undefined, 120000);
    app.promiseTimeout = 600000;
    await app.exec(`${OPEN_HELPERS}; return true;`);
    const hasTabs = await app.exec("return window.__benchHasTabs");
    const elapsed = async (script, ...args) => {
      const r = await app.evalPromise(
        `const t0 = performance.now(); ${script}; return performance.now() - t0;`,
        ...args,
      );
      if (r.error) {
        throw new Error(r.error);
      }
      return r.value;
    };

    // (b) the big document: the app's open path against pdf.js opening the
    // same bytes already in the page, and the file scheme's URL for
    // comparison; interleaved.
    await app.evalPromise("window.__benchHeld = await hostBridge.readFile(args[0]);", big);
    const appOpen = [];
    const dataOpen = [];
    const schemeOpen = [];
    for (let i = 0; i <= RUNS; i++) {
      const a = await elapsed("await window.__benchAppOpen(args[0])", big);
      const d = await app.evalPromise(
        `const bytes = window.__benchHeld.slice();
         const t0 = performance.now(); await window.__benchDataOpen(bytes); return performance.now() - t0;`,
      );
      const s = await elapsed("await window.__benchSchemeOpen(args[0])", big);
      if (i > 0) {
        // The first round warms caches.
        appOpen.push(a);
        dataOpen.push(d.value);
        schemeOpen.push(s);
      }
    }
    await app.exec("delete window.__benchHeld; return true;");
    // (k) how fast the page answers while the big document opens.
    const answers = await pingsWhile(app, "await window.__benchAppOpen(args[0])", big);
    rows.push({
      id: "k",
      what: `WebDriver script answers while the 61 MB file opens (${answers.during.length} calls)`,
      value: median(answers.during),
      base: median(answers.idle),
      baseWhat: "idle",
      goal: 100,
      absolute: true,
    });
    rows.push({
      id: "b",
      what: `open 61 MB / 1000 pages → page 1 painted${hasTabs ? "" : " (readFile + open)"}`,
      value: median(appOpen),
      base: median(dataOpen),
      baseWhat: "open({data}) of bytes in the page",
      goal: 1.1,
    });
    rows.push({
      id: "b₀",
      what: "same through the file scheme's URL (the old path)",
      value: median(schemeOpen),
      base: median(dataOpen),
      baseWhat: "open({data}) of bytes in the page",
      goal: null,
    });

    if (hasTabs) {
      try {
        rows.push(await measureFindAll(app, elapsed, big));
      } catch (e) {
        rows.push({ id: "h", what: `Find All failed: ${e.message}`, value: null, goal: 1.3 });
      }
    }

    // (d) switching back to a tab, with the tab manager.

    if (hasTabs) {
      // Only the two 14-page tabs are open, so each switch (Ctrl+Tab goes
      // round the tabs) lands on one of them: the big document's tab, still
      // open from (b), is closed first.
      await app.evalPromise(
        `const { tabs: t } = await import("quellin://localhost/web/quellin.js");
         const tab = t.tabs.find((x) => t.normPath(x.path) === t.normPath(args[0]));
         if (tab) await t.closeTab(tab.id);`,
        big,
      );
      await app.evalPromise("await window.__benchAppOpen(args[0]);", small[0]);
      await app.evalPromise("await window.__benchAppOpen(args[0]);", small[1]);
      await app.evalPromise(`window.__benchSmall = await hostBridge.readFile(args[0]);`, small[0]);
      const switches = [];
      const direct = [];
      // Each step starts on a quiet page, as a reader's next switch does: what
      // one leaves running after its first page (the rest of the pages, work
      // done ahead for the next open) must not land in the other's time.
      const quiet = () => new Promise((r) => setTimeout(r, 1000));
      for (let i = 0; i <= RUNS; i++) {
        await quiet();
        const s = await elapsed(SWITCH_TO_SMALL);
        await quiet();
        const d = await app.evalPromise(
          `const bytes = window.__benchSmall.slice();
           const t0 = performance.now(); await window.__benchDataOpen(bytes); return performance.now() - t0;`,
        );
        if (i > 0) {
          switches.push(s);
          direct.push(d.value);
        }
      }
      rows.push({
        id: "d",
        what: "switch back to a tab (14 pages) → page 1 painted",
        value: median(switches),
        base: median(direct),
        baseWhat: "open({data})",
        goal: 1.05,
      });
      // (g) the file of the active tab rewritten on disk: the page's reload
      // in place from the host's news to the reader's page drawn again,
      // against opening the same bytes. The host's quiet period before the
      // news (300 ms, waiting for the writer to finish) is not counted.
      await app.evalPromise("await window.__benchAppOpen(args[0]);", small[0]);
      const reloads = [];
      const opens = [];
      for (let i = 0; i <= RUNS; i++) {
        // The same bytes opened directly, then the reader goes to page 7.
        const d = await app.evalPromise(
          `const bytes = window.__benchSmall.slice();
           // The first page drawn, whichever the view history shows.
           const bus = PDFViewerApplication.eventBus;
           const painted = new Promise((resolve) => {
             const once = () => { bus.off("pagerendered", once); resolve(); };
             bus.on("pagerendered", once);
           });
           const t0 = performance.now();
           await PDFViewerApplication.open({ data: bytes });
           await painted;
           const t = performance.now() - t0;
           if (PDFViewerApplication.pdfViewer.currentPageNumber !== 7) {
             const seven = window.__benchCurrentPainted();
             PDFViewerApplication.pdfViewer.currentPageNumber = 7;
             await seven;
           }
           return t;`,
        );
        const r = await elapsed(
          `const p = window.__benchCurrentPainted();
           window.__quellinHost.dispatch("file-changed", { path: args[0], state: "changed" });
           await p`,
          small[0],
        );
        if (i > 0) {
          reloads.push(r);
          opens.push(d.value);
        }
      }
      rows.push({
        id: "g",
        what: "rewritten file (14 pages) → the reader's page redrawn in place",
        value: median(reloads),
        base: median(opens),
        baseWhat: "open({data})",
        goal: 1.2,
      });
      // (d′) the same switch just after a document whose page the engine
      // takes long to draw was opened, while it draws.
      const switchAfterSlow = async () => {
        fs.writeFileSync(slow, slowPagePdf());
        const afterSlow = [];
        for (let i = 0; i < RUNS; i++) {
          await app.exec(
            `window.__quellinHost.dispatch("open-file", [arguments[0]]); return true;`,
            slow,
          );
          await waitForFirstPageDrawing(app, slow, { timeout: 120000 });
          // The slow tab is the last one: the next is the first.
          afterSlow.push(await elapsed(SWITCH_TO_SMALL));
        }
        return {
          id: "d′",
          what: "same, just after opening a page the engine takes long to draw",
          value: median(afterSlow),
          base: median(direct),
          baseWhat: "open({data})",
          goal: 1.05,
        };
      };
      rows.push(
        await switchAfterSlow().catch((e) => ({
          id: "d′",
          what: `failed: ${e.message}`,
          value: null,
        })),
      );
      // Back to one tab for the memory figure.
      for (let i = 0; i < 2; i++) {
        await app.exec("window.__benchKey('w'); return true;");
      }
    } else {
      rows.push({
        id: "d",
        what: "switch back to a tab: needs the tab manager",
        value: null,
        goal: 1.05,
      });
    }

    // (e) memory after opening and closing 20 tabs against after the first.
    await app.evalPromise("await window.__benchAppOpen(args[0]);", small[2]);
    await new Promise((r) => setTimeout(r, 1000));
    const first = memoryKiB(app.pid);
    for (let i = 3; i < 23; i++) {
      await app.evalPromise("await window.__benchAppOpen(args[0]);", small[i]);
    }
    if (hasTabs) {
      for (let i = 0; i < 20; i++) {
        await app.exec("window.__benchKey('w'); return true;");
        await new Promise((r) => setTimeout(r, 100));
      }
    } else {
      await app.evalPromise("await window.__benchAppOpen(args[0]);", small[2]);
    }
    await new Promise((r) => setTimeout(r, 2000));
    const after = memoryKiB(app.pid);
    rows.push({
      id: "e",
      what: `UI + web process memory after 20 tabs opened and closed${hasTabs ? "" : " (documents)"}`,
      value: after / 1024,
      base: first / 1024,
      baseWhat: "after the first",
      unit: "MiB",
      goal: 1.2,
    });

    // (f) the host's CPU time to serve every bundle file once.
    const files = bundleFiles();
    const cpu = [];
    for (let i = 0; i < RUNS; i++) {
      const before = cpuMs(app.pid);
      const r = await app.evalPromise(
        `let n = 0;
         for (const f of args[0]) {
           const response = await fetch("quellin://localhost" + f + "?run=" + args[1], { cache: "no-store" });
           n += (await response.arrayBuffer()).byteLength;
         }
         return n;`,
        files,
        i,
      );
      if (r.error) {
        throw new Error(r.error);
      }
      cpu.push(cpuMs(app.pid) - before);
    }
    rows.push({
      id: "f",
      what: `host CPU to serve all ${files.length} bundle files once`,
      value: median(cpu),
      base: null,
      goal: 50,
      absolute: true,
    });
  } finally {
    await app.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return rows;
}
