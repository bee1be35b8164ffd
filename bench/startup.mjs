// Start-up: (a) launch → viewer initialised and (a′) launch with a 14-page
// PDF → its page 1 painted, each as a ratio against MiniBrowser (bare
// WebKitGTK) loading a blank page, all through the same WebDriver path,
// interleaved, medians of several runs.
import fs from "node:fs";
import path from "node:path";
import WebDriver from "webdriver";
import { APP_BIN, runningAppPids, startDriver, tempDir, waitFor } from "../tests/lib/app.mjs";
import { RUNS, median, writeImagePdf } from "./lib.mjs";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

async function withDriver(fn) {
  const { port, driver } = await startDriver();
  try {
    return await fn(port);
  } finally {
    driver.kill();
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
  }
}

async function timeOnce(binary, args, ready) {
  return withDriver(async (port) => {
    const t0 = performance.now();
    const client = await WebDriver.newSession({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "error",
      capabilities: { "webkitgtk:browserOptions": { binary, args } },
    });
    await ready(client);
    const ms = performance.now() - t0;
    await client.deleteSession().catch(() => {});
    await waitFor(() => runningAppPids().length === 0, { what: "app exit" }).catch(() => {});
    return ms;
  });
}

const appReady = (client) =>
  client.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const wait = () => window.PDFViewerApplication && PDFViewerApplication.initializedPromise
       ? PDFViewerApplication.initializedPromise.then(() => done(true)) : setTimeout(wait, 5);
     wait();`,
    [],
  );

// Page 1 of the launch file painted. A page without the tab manager does not
// open launch files itself; then the bench drains the queue and opens the
// file as the tab manager would.
const pagePainted = async (client) => {
  await appReady(client);
  await client.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const painted = () => PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3;
     if (!window.__quellinHost.dispatch("open-file", [])) {
       hostBridge.call("pending_files").then(async ([file]) => {
         const data = await hostBridge.readFile(file);
         await PDFViewerApplication.open({ data, url: hostBridge.fileUrl(file) });
       });
     }
     const wait = () => (painted() ? done(true) : setTimeout(wait, 5));
     wait();`,
    [],
  );
};

const blankReady = async (client) => {
  await client.navigateTo("about:blank");
  await client.executeScript("return document.readyState", []);
};

export async function measureStartup() {
  const dir = tempDir("quellin-bench-start-");
  const pdf = path.join(dir, "fourteen pages.pdf");
  writeImagePdf(pdf, { pages: 14, imageBytes: 20000 });
  const app = [];
  const withPdf = [];
  const base = [];
  try {
    // Interleaved, so drift in machine load affects all alike.
    for (let i = 0; i < RUNS; i++) {
      base.push(await timeOnce(MINIBROWSER, ["--automation"], blankReady));
      app.push(await timeOnce(APP_BIN, ["--automation"], appReady));
      withPdf.push(await timeOnce(APP_BIN, ["--automation", pdf], pagePainted));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const baseWhat = "MiniBrowser → blank page";
  return [
    {
      id: "a",
      what: "launch → viewer ready",
      value: median(app),
      base: median(base),
      baseWhat,
      goal: 1.3,
    },
    {
      id: "a′",
      what: "launch with a 14-page PDF → page 1 painted",
      value: median(withPdf),
      base: median(base),
      baseWhat,
      goal: 1.6,
    },
  ];
}
