// Drives the real quellin-pdf binary under Xvfb through WebKitWebDriver, for
// the end-to-end tests and the benchmarks; run it inside the headless session
// of tests/lib/session.sh. The app is started by the driver with --automation;
// the session's view is the app's own main window.
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import WebDriver from "webdriver";

import { waitFor } from "./util.mjs";

export { tempDir, waitFor } from "./util.mjs";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const BUILD_DIR = path.resolve(ROOT, process.env.QUELLIN_BUILD_DIR || "build");
export const APP_BIN = path.join(BUILD_DIR, "bin", "quellin-pdf");
export const VIEWER_URL = "quellin://localhost/web/viewer.html";

// WebDriver async script that completes once the viewer has initialised.
export const VIEWER_READY_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const wait = () => window.PDFViewerApplication && PDFViewerApplication.initializedPromise
    ? PDFViewerApplication.initializedPromise.then(() => done(true), (e) => done(String(e)))
    : setTimeout(wait, 5);
  wait();`;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

export function tryXdotool(...args) {
  const r = spawnSync("xdotool", args, { encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : "";
}

// The visible toplevel windows of process `pid`. GTK keeps 1x1 helper windows
// off screen (for drags, for instance); they are skipped.
export function visibleWindows(pid) {
  return tryXdotool("search", "--onlyvisible", "--pid", String(pid))
    .split("\n")
    .filter((id) => {
      if (!id) {
        return false;
      }
      const size = /Geometry: (\d+)x(\d+)/.exec(tryXdotool("getwindowgeometry", id));
      return size && Number(size[1]) > 1 && Number(size[2]) > 1;
    });
}

// Gives `windowId` the keyboard focus and waits (up to `timeoutMs`) until the
// X server reports it there: on a busy machine a window of the app can take
// the focus back just after it was moved, and keys typed then go astray.
export function focusWindow(windowId, timeoutMs = 3000) {
  const id = String(windowId);
  const end = Date.now() + timeoutMs;
  for (;;) {
    tryXdotool("windowfocus", "--sync", id);
    if (tryXdotool("getwindowfocus") === id) {
      return true;
    }
    if (Date.now() > end) {
      return false;
    }
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
  }
}

export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The quellin-pdf processes of this build that run on this test run's session
// bus (other runs in parallel have buses of their own).
export function runningAppPids() {
  const r = spawnSync("pgrep", ["-f", `^${APP_BIN}`], { encoding: "utf8" });
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
  return r.stdout
    .split("\n")
    .filter(Boolean)
    .map(Number)
    .filter((pid) => {
      if (!bus) {
        return true;
      }
      try {
        return fs
          .readFileSync(`/proc/${pid}/environ`, "latin1")
          .split("\0")
          .includes(`DBUS_SESSION_BUS_ADDRESS=${bus}`);
      } catch {
        return false;
      }
    });
}

// Starts WebKitWebDriver on a free loopback port; `onOutput` receives what it
// and the browsers it launches print. A variable of `env` set to null is
// removed (the accessibility tests drop NO_AT_BRIDGE so).
export async function startDriver(env = {}, onOutput = () => {}) {
  const port = await freePort();
  const merged = { ...process.env, NO_AT_BRIDGE: "1", ...env };
  for (const [name, value] of Object.entries(merged)) {
    if (value === null) {
      delete merged[name];
    }
  }
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: merged,
    stdio: ["ignore", "pipe", "pipe"],
  });
  driver.stdout.on("data", onOutput);
  driver.stderr.on("data", onOutput);
  await waitFor(
    () =>
      new Promise((resolve) => {
        const s = net.connect(port, "127.0.0.1", () => {
          s.end();
          resolve(true);
        });
        s.on("error", () => resolve(false));
      }),
    { what: "WebKitWebDriver" },
  );
  return { port, driver };
}

// The app is a single instance on the session bus: a new one must not start
// before the last one has let go of its name, or it would hand its command
// line to the dying one.
export async function waitForNoInstance() {
  await waitFor(() => runningAppPids().length === 0, { what: "earlier app instances to exit" });
  await waitFor(
    () => {
      const r = spawnSync(
        "gdbus",
        [
          "call",
          "--session",
          "--dest",
          "org.freedesktop.DBus",
          "--object-path",
          "/org/freedesktop/DBus",
          "--method",
          "org.freedesktop.DBus.NameHasOwner",
          "app.quellin.Pdf",
        ],
        { encoding: "utf8" },
      );
      return r.status !== 0 || r.stdout.includes("false");
    },
    { what: "the application name to be released" },
  );
}

export class App {
  constructor() {
    this.output = "";
    this.driver = null;
    this.client = null;
    this.pid = null;
    this.windowId = null;
    // How long `evalPromise` waits for the page's promise; the benchmarks
    // raise it on a loaded machine.
    this.promiseTimeout = 30000;
  }

  // Starts the driver and the app; resolves once the viewer is initialised.
  static async start({ args = [], env = {}, waitForViewer = true } = {}) {
    const app = new App();
    await app._start(args, env, waitForViewer);
    return app;
  }

  async _start(args, env, waitForViewer) {
    await waitForNoInstance();
    const { port, driver } = await startDriver(env, (d) => (this.output += d.toString()));
    this.driver = driver;
    this.client = await WebDriver.newSession({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "error",
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary: APP_BIN, args: ["--automation", ...args] },
      },
    });
    const pids = await waitFor(
      () => {
        const p = runningAppPids();
        return p.length ? p : null;
      },
      { what: "the app process" },
    );
    this.pid = pids[0];
    this.windowId = await waitFor(
      () => tryXdotool("search", "--onlyvisible", "--pid", String(this.pid)).split("\n")[0],
      {
        what: "the app window",
      },
    );
    if (waitForViewer) {
      await this.waitForViewer();
    }
  }

  async waitForViewer() {
    await waitFor(async () => (await this.client.getUrl()) === VIEWER_URL, {
      what: "the viewer page",
    });
    await this.execAsync(VIEWER_READY_SCRIPT);
  }

  // Runs a script in the page (WebDriver "execute script").
  exec(script, ...args) {
    return this.client.executeScript(script, args);
  }

  // Runs an async script; the last argument is the completion callback.
  execAsync(script, ...args) {
    return this.client.executeAsyncScript(script, args);
  }

  // Runs an async function body in the page and returns {value} or, when it
  // rejects, {error}. The promise settles outside the WebDriver call (WebKit's
  // async execution fails on rejections it sees before they are handled), and
  // the result is polled.
  async evalPromise(body, ...args) {
    const id = await this.exec(
      `const store = (window.__e2eResults = window.__e2eResults || {});
       const id = String(Object.keys(store).length + 1) + "-" + Math.random();
       store[id] = null;
       (async (...args) => { ${body} })(...arguments).then(
         (value) => (store[id] = { value: value === undefined ? null : value }),
         (error) => (store[id] = { rejected: typeof error === "string" ? error : String((error && error.message) || error) }));
       return id;`,
      ...args,
    );
    // A result object with an "error" member would read as a WebDriver error
    // response, so the page stores "rejected" and it is renamed here.
    const r = await waitFor(
      () =>
        this.exec(
          `const r = window.__e2eResults[arguments[0]]; if (r) { delete window.__e2eResults[arguments[0]]; } return r;`,
          id,
        ),
      { timeout: this.promiseTimeout, what: "the page's promise" },
    );
    return "rejected" in r ? { error: r.rejected } : r;
  }

  title() {
    return xdotool("getwindowname", this.windowId);
  }

  geometry() {
    const out = xdotool("getwindowgeometry", "--shell", this.windowId);
    return Object.fromEntries(
      out
        .split("\n")
        .map((l) => l.split("="))
        .map(([k, v]) => [k, Number(v)]),
    );
  }

  // Native dialogs: the other toplevel windows of the app's process.
  dialogs() {
    return visibleWindows(this.pid).filter((id) => id !== this.windowId);
  }

  async waitForDialog(name, { timeout = 10000 } = {}) {
    return waitFor(
      () => {
        for (const id of this.dialogs()) {
          if (!name || tryXdotool("getwindowname", id) === name) {
            return id;
          }
        }
        return null;
      },
      { timeout, what: `a dialog${name ? ` named "${name}"` : ""}` },
    );
  }

  // Types keys into a window as a person would. Xvfb runs no window manager,
  // so the window gets the input focus directly.
  key(windowId, ...keys) {
    focusWindow(windowId);
    xdotool("key", "--clearmodifiers", ...keys);
  }

  // Console lines the page wrote (the app runs with console output to stdout).
  consoleErrors() {
    return this.output
      .split("\n")
      .filter((l) => /CONSOLE\b.*\b(ERROR|error)\b/.test(l) || /Refused to/.test(l));
  }

  // A capture of the window as the X server shows it. WebDriver's own
  // screenshot waits for a composited frame, and a view drawn without
  // compositing (no GPU, as under Xvfb) never sends one.
  async screenshot(file) {
    execFileSync("import", ["-window", String(this.windowId), file]);
  }

  async quit() {
    try {
      await this.client?.deleteSession();
    } catch {
      // The window may already be gone.
    }
    if (this.pid) {
      try {
        await waitFor(() => !processAlive(this.pid), { timeout: 5000, what: "the app to exit" });
      } catch {
        process.kill(this.pid, "SIGKILL");
      }
    }
    this.driver?.kill();
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
  }
}
