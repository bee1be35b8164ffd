// Start-up time, as ratios against MiniBrowser (bare WebKitGTK) loading a
// blank page, all measured in this run through the same WebDriver path,
// medians of several runs: launch -> viewer initialised, and launch with a
// 14-page PDF on the command line -> its page 1 rendered.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import WebDriver from "webdriver";
import { simplePdf } from "../tests/fixtures/engine/pdf-fixtures.mjs";
import { APP_BIN, runningAppPids, startDriver, waitFor } from "../tests/e2e/lib/harness.mjs";

const RUNS = Number(process.env.BENCH_RUNS || 7);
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

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const appReady = (client) =>
  client.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const wait = () => window.PDFViewerApplication && PDFViewerApplication.initializedPromise
       ? PDFViewerApplication.initializedPromise.then(() => done(true)) : setTimeout(wait, 5);
     wait();`,
    [],
  );
// Page 1 drawn: pdf.js's rendering state 3 ("finished") is what its
// `pagerendered` event announces; the state is polled because the event may
// have passed before the script is injected.
const firstPageReady = (client) =>
  client.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const wait = () => {
       const app = window.PDFViewerApplication;
       const page = app && app.pdfDocument && app.pdfViewer.getPageView(0);
       return page && page.renderingState === 3 ? done(true) : setTimeout(wait, 5);
     };
     wait();`,
    [],
  );
const blankReady = async (client) => {
  await client.navigateTo("about:blank");
  await client.executeScript("return document.readyState", []);
};

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quellin-bench-"));
const pdf = path.join(dir, "fourteen.pdf");
fs.writeFileSync(pdf, simplePdf(14));

const app = [];
const opened = [];
const base = [];
// Interleaved, so drift in machine load affects all alike.
for (let i = 0; i < RUNS; i++) {
  base.push(await timeOnce(MINIBROWSER, ["--automation"], blankReady));
  app.push(await timeOnce(APP_BIN, ["--automation"], appReady));
  opened.push(await timeOnce(APP_BIN, ["--automation", pdf], firstPageReady));
}
fs.rmSync(dir, { recursive: true, force: true });
const ratio = median(app) / median(base);
console.log(
  `startup: quellin-pdf median ${median(app).toFixed(0)} ms, MiniBrowser blank page median ` +
    `${median(base).toFixed(0)} ms over ${RUNS} runs; ratio ${ratio.toFixed(2)}`,
);
console.log(
  `startup with a 14-page PDF to page 1 rendered: median ${median(opened).toFixed(0)} ms; ` +
    `ratio ${(median(opened) / median(base)).toFixed(2)} against the blank page`,
);
