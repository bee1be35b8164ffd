// Start-up time: launch -> viewer initialised, as a ratio against MiniBrowser
// (bare WebKitGTK) loading a blank page, both measured in this run through the
// same WebDriver path, medians of several runs.
import WebDriver from "webdriver";
import { APP_BIN, VIEWER_READY_SCRIPT, runningAppPids, startDriver } from "../tests/lib/app.mjs";
import { median, waitFor } from "../tests/lib/util.mjs";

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

const appReady = (client) => client.executeAsyncScript(VIEWER_READY_SCRIPT, []);
const blankReady = async (client) => {
  await client.navigateTo("about:blank");
  await client.executeScript("return document.readyState", []);
};

const app = [];
const base = [];
// Interleaved, so drift in machine load affects both alike.
for (let i = 0; i < RUNS; i++) {
  base.push(await timeOnce(MINIBROWSER, ["--automation"], blankReady));
  app.push(await timeOnce(APP_BIN, ["--automation"], appReady));
}
const ratio = median(app) / median(base);
console.log(
  `startup: quellin-pdf median ${median(app).toFixed(0)} ms, MiniBrowser blank page median ` +
    `${median(base).toFixed(0)} ms over ${RUNS} runs; ratio ${ratio.toFixed(2)}`,
);
