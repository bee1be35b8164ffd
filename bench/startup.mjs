// Start-up: (a) launch → viewer initialised and (a′) launch with a 14-page
// PDF → its page 1 painted, each as a ratio against MiniBrowser (bare
// WebKitGTK) loading a blank page, all through the same WebDriver path,
// interleaved, medians of several runs.
import fs from "node:fs";
import path from "node:path";
import WebDriver from "webdriver";
import { APP_BIN, runningAppPids, startDriver, tempDir, waitFor } from "../tests/lib/app.mjs";
import { RUNS, commandOf, median, processTree, writeImagePdf } from "./lib.mjs";

export const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

async function withDriver(fn, env = {}, onOutput = undefined) {
  const { port, driver } = await startDriver(env, onOutput);
  try {
    return await fn(port);
  } finally {
    driver.kill();
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
  }
}

// A WebDriver session that launches `binary` with `args`.
function newAppSession(port, binary, args) {
  return WebDriver.newSession({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "error",
    capabilities: { "webkitgtk:browserOptions": { binary, args } },
  });
}

// Times one launch to `ready`; with `timeline`, also returns when each step
// of the start-up happened (see `collectTimeline`), in ms after the launch,
// and with `watchBusy` when the page's main thread was busy too.
async function timeOnce(binary, args, ready, timeline = false, watchBusy = false) {
  let output = "";
  const env = timeline ? { QUELLIN_TRACE_ASSETS: "1" } : {};
  if (watchBusy) {
    env.QUELLIN_TRACE_BUSY = "1";
  }
  return withDriver(
    async (port) => {
      const t0 = performance.now();
      const t0Epoch = performance.timeOrigin + t0;
      const client = await newAppSession(port, binary, args);
      await ready(client);
      const ms = performance.now() - t0;
      const steps = timeline ? await collectTimeline(client, t0Epoch, output) : null;
      await client.deleteSession().catch(() => {});
      await waitFor(() => runningAppPids().length === 0, { what: "app exit" }).catch(() => {});
      return timeline ? { ms, steps } : ms;
    },
    env,
    (d) => (output += d.toString()),
  );
}

// Start of a process as wall-clock time in ms (to the kernel's 10 ms tick):
// its age from the time since boot, taken back from now.
function processStartEpoch(pid) {
  const now = performance.timeOrigin + performance.now();
  const uptime = Number(fs.readFileSync("/proc/uptime", "latin1").split(" ")[0]);
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "latin1");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  return now - (uptime - ticks / 100) * 1000;
}

// The steps of one launch: the processes' starts from /proc, the page's
// navigation timing, the bundle files as the host served them, and the marks
// the page script leaves (modules evaluated, viewer initialised, launch files,
// read, parse, first render).
async function collectTimeline(client, t0Epoch, output) {
  const steps = new Map();
  const at = (name, epoch) => steps.set(name, epoch - t0Epoch);
  const [appPid] = runningAppPids();
  if (appPid) {
    at("app process started", processStartEpoch(appPid));
    const web = processTree(appPid).find((p) => /WebKitWebProcess/.test(commandOf(p)));
    if (web) {
      at("web process started", processStartEpoch(web));
    }
  }
  const page = await client.executeScript(
    `const nav = performance.getEntriesByType("navigation")[0];
     return {
       origin: performance.timeOrigin,
       nav: nav ? { response: nav.responseEnd, dom: nav.domContentLoadedEventStart, load: nav.loadEventStart } : null,
       marks: performance.getEntriesByType("mark").map((e) => [e.name, e.startTime]),
       busy: window.__quellinBusy ? [...window.__quellinBusy] : [],
     };`,
    [],
  );
  at("page navigation starts (web process ready)", page.origin);
  if (page.nav) {
    at("viewer.html received", page.origin + page.nav.response);
    at("DOMContentLoaded", page.origin + page.nav.dom);
  }
  // Each bundle file when the host was asked for it (the first time).
  for (const [, epoch, file] of output.matchAll(/^quellin-asset (\S+) \/(?:web\/)?(\S+)$/gm)) {
    const name = `  ${file} requested`;
    if (!steps.has(name) && !/^(cmaps|standard_fonts|iccs|wasm)\//.test(file)) {
      at(name, Number(epoch));
    }
  }
  for (const [name, time] of page.marks) {
    if (name.startsWith("quellin:")) {
      at(name.slice("quellin:".length), page.origin + time);
    }
  }
  // Only a launch with its page watched (see `timeOnce`) has any.
  for (const [from, to] of page.busy) {
    at(`    main thread busy for ${(to - from).toFixed(0)} ms`, page.origin + from);
  }
  return steps;
}

// The steps of one launch and the page's busy stretches, in order of time.
function busyTable(steps) {
  const rows = [...steps]
    .filter(([name]) => !name.endsWith(" requested"))
    .sort((a, b) => a[1] - b[1]);
  const width = Math.max(...rows.map(([name]) => name.length));
  const lines = rows.map(([name, ms]) => stepLine(name, ms, width));
  return (
    "The page's main thread in one more launch like (a′), ms after the WebDriver session request:\n" +
    "stretches of over 20 ms in which it ran no task of the page's own, among the steps of the start-up\n" +
    "(watching it costs the page a task every few milliseconds; this launch is not timed)\n" +
    lines.join("\n")
  );
}

// One step of a start-up table, its name padded to `width`.
function stepLine(name, ms, width) {
  return `  ${name.padEnd(width)}  ${ms.toFixed(0).padStart(6)} ms`;
}

// Median time of each step over the runs, in order of time.
function timelineTable(runs, total) {
  const names = new Set(runs.flatMap((r) => [...r.keys()]));
  const rows = [...names]
    .map((name) => [name, median(runs.filter((r) => r.has(name)).map((r) => r.get(name)))])
    .sort((a, b) => a[1] - b[1]);
  let previous = 0;
  const width = Math.max(...rows.map(([name]) => name.length));
  const lines = rows.map(([name, ms]) => {
    const line = `${stepLine(name, ms, width)}  (+${Math.max(0, ms - previous).toFixed(0)})`;
    previous = Math.max(previous, ms);
    return line;
  });
  return (
    `Start-up timeline of (a′): ms after the WebDriver session request, medians of ${runs.length} runs ` +
    `(first paint in ${total.toFixed(0)} ms)\n${lines.join("\n")}`
  );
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
// file as the tab manager would. With `stopProfiler`, the page's script
// profiler (see `scriptProfiles`) stops as the poll sees the page painted.
const pagePainted = async (client, stopProfiler = false) => {
  await appReady(client);
  await client.executeAsyncScript(
    `const [stop, done] = arguments;
     const painted = () => PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3;
     if (!window.__quellinHost.dispatch("open-file", [])) {
       hostBridge.call("pending_files").then(async ([file]) => {
         const data = await hostBridge.readFile(file);
         await PDFViewerApplication.open({ data, url: hostBridge.fileUrl(file) });
       });
     }
     const wait = () => {
       if (!painted()) return setTimeout(wait, 5);
       if (stop) globalThis.__disableSamplingProfiler?.();
       done(true);
     };
     wait();`,
    [stopProfiler],
  );
};

const blankReady = async (client) => {
  await client.navigateTo("about:blank");
  await client.executeScript("return document.readyState", []);
};

// BENCH_JS_PROFILE=1: one more launch like (a′), not timed, with
// JavaScriptCore's sampling profiler on in every script engine of the web
// process: the page's, from its start to page 1 painted, and each worker's,
// to the window's close. Each engine writes its report into a folder when the
// process exits, which the web process can do only outside its sandbox, so
// this launch runs without it.
const SAMPLE_US = 250;

async function scriptProfiles(pdf) {
  const dir = tempDir("quellin-bench-jsc-");
  const env = {
    JSC_useSamplingProfiler: "1",
    JSC_sampleInterval: String(SAMPLE_US),
    JSC_samplingProfilerTopFunctionsCount: "15",
    JSC_samplingProfilerPath: dir,
    JSC_exposeProfilersOnGlobalObject: "1",
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
  };
  try {
    await withDriver(async (port) => {
      const client = await newAppSession(port, APP_BIN, ["--automation", pdf]);
      await pagePainted(client, true);
      const [appPid] = runningAppPids();
      const web = appPid
        ? processTree(appPid).filter((p) => /WebKitWebProcess/.test(commandOf(p)))
        : [];
      await client.deleteSession().catch(() => {});
      // The reports are written as the web process exits, after the app.
      const gone = (pid) => !fs.existsSync(`/proc/${pid}`);
      await waitFor(() => runningAppPids().length === 0 && web.every(gone), {
        what: "app exit",
      }).catch(() => {});
    }, env);
    const reports = fs
      .readdirSync(dir)
      .map((name) => scriptReport(fs.readFileSync(path.join(dir, name), "utf8")))
      .filter((r) => r && r.samples > 0)
      .sort((a, b) => b.samples - a.samples);
    if (reports.length === 0) {
      return "Script profiles: no script engine wrote a report (the web process did not exit normally)";
    }
    // The page's engine is the one that calls into the page (DOM, canvas).
    const dom = /^(append|fillRect|getElementById|createElement|getPropertyValue|replaceChildren)$/;
    return reports
      .map((r) => {
        const who = r.top.some(([name]) => dom.test(name))
          ? "the page, to page 1"
          : "a worker, to the close";
        const lines = r.top.map(
          ([name, n]) => `  ${((n * SAMPLE_US) / 1000).toFixed(1).padStart(6)} ms  ${name}`,
        );
        return `Script time by function, ${who}: ${((r.samples * SAMPLE_US) / 1000).toFixed(0)} ms sampled\n${lines.join("\n")}`;
      })
      .join("\n\n");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The total and the functions with most samples of one engine's report
// (lines of `count 'name#hash:source'`; unnamed functions are summed).
function scriptReport(text) {
  const total = /Total samples: (\d+)/.exec(text);
  const start = text.indexOf("Top functions");
  if (!total || start < 0) {
    return null;
  }
  const counts = new Map();
  for (const line of text.slice(start).split("\n").slice(1)) {
    const m = /^\s*(\d+)\s+'(.*)#[^#']*:(\d+)'/.exec(line);
    if (!m) {
      break;
    }
    const name = m[2] || (m[3] === "4294967295" ? "(built-in)" : "(unnamed)");
    counts.set(name, (counts.get(name) ?? 0) + Number(m[1]));
  }
  const top = [...counts].sort((a, b) => b[1] - a[1]);
  return { samples: Number(total[1]), top };
}

// BENCH_AGAINST=folder: another build (its bin/quellin-pdf) launched in turn
// with this one, so that a change is measured against the same moments of the
// machine, which on a busy one drift by more than most changes buy.
function otherBuild() {
  const folder = process.env.BENCH_AGAINST;
  return folder ? path.join(path.resolve(folder), "bin", "quellin-pdf") : null;
}

export async function measureStartup() {
  const dir = tempDir("quellin-bench-start-");
  const pdf = path.join(dir, "fourteen pages.pdf");
  writeImagePdf(pdf, { pages: 14, imageBytes: 20000 });
  const other = otherBuild();
  // This build first, then the other one when there is one.
  const builds = [APP_BIN, other]
    .filter(Boolean)
    .map((binary) => ({ binary, ready: [], painted: [], timelines: [] }));
  const [own, against] = builds;
  const base = [];
  let busySteps;
  let profiles = null;
  try {
    // Interleaved, so drift in machine load affects all alike; the other
    // build goes first in every other run.
    for (let i = 0; i < RUNS; i++) {
      base.push(await timeOnce(MINIBROWSER, ["--automation"], blankReady));
      for (const build of i % 2 ? [...builds].reverse() : builds) {
        build.ready.push(await timeOnce(build.binary, ["--automation"], appReady));
        const painted = await timeOnce(build.binary, ["--automation", pdf], pagePainted, true);
        build.painted.push(painted.ms);
        build.timelines.push(painted.steps);
      }
    }
    busySteps = (await timeOnce(APP_BIN, ["--automation", pdf], pagePainted, true, true)).steps;
    if (process.env.BENCH_JS_PROFILE) {
      profiles = await scriptProfiles(pdf);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const baseWhat = "MiniBrowser → blank page";
  const rows = [
    {
      id: "a",
      what: "launch → viewer ready",
      value: median(own.ready),
      base: median(base),
      baseWhat,
      goal: 1.2,
    },
    {
      id: "a′",
      what: "launch with a 14-page PDF → page 1 painted",
      value: median(own.painted),
      base: median(base),
      baseWhat,
      goal: 1.4,
    },
  ];
  if (against) {
    const what = `same, the build in ${process.env.BENCH_AGAINST}`;
    rows.push(
      { id: "a₂", what, value: median(against.ready), base: median(base), baseWhat, goal: null },
      { id: "a′₂", what, value: median(against.painted), base: median(base), baseWhat, goal: null },
    );
  }
  return {
    rows,
    sections: [
      timelineTable(own.timelines, median(own.painted)),
      busyTable(busySteps),
      ...(profiles ? [profiles] : []),
    ],
  };
}
