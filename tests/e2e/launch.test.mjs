// Files from outside the page: launch arguments, second launches forwarded by
// the single-instance guard, the desktop's open requests over D-Bus, and the
// desktop entry that packaging/install.sh registers.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../lib/fixtures.mjs";
import { App, APP_BIN, ROOT, processAlive, tempDir, tryXdotool, waitFor } from "../lib/app.mjs";
import { shellState, waitForRendered } from "./lib/shell.mjs";
import { sendOpen } from "./lib/desktop.mjs";

const APP_ID = "app.quellin.Pdf";
const INSTALL_SCRIPT = path.join(ROOT, "packaging", "install.sh");

// A real one-page PDF: the desktop recognises it by its content as well as
// its name.
function writePdf(file) {
  fs.writeFileSync(file, simplePdf(1));
  return file;
}

// Every file and folder under `dir` with its contents, for before/after checks.
function snapshot(dir) {
  const entries = {};
  const walk = (d) => {
    for (const name of fs.readdirSync(d).sort()) {
      const p = path.join(d, name);
      const stat = fs.lstatSync(p);
      entries[path.relative(dir, p)] = stat.isDirectory() ? "dir" : fs.readFileSync(p, "latin1");
      if (stat.isDirectory()) {
        walk(p);
      }
    }
  };
  walk(dir);
  return entries;
}

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: "utf8", timeout: 30000, ...options });
  assert.equal(r.status, 0, `${command} ${args.join(" ")} failed: ${r.stderr}`);
  return r;
}

describe("files from outside the page", () => {
  let app;
  let dir;
  let pdf;
  let spaced;

  const pending = async () => {
    const r = await app.evalPromise(`return hostBridge.call("pending_files")`);
    assert.ok(!r.error, r.error);
    return r.value;
  };
  const events = () => app.exec(`return window.__openFileEvents`);
  // Waits until `count` open-file events have arrived and returns them all.
  const eventsAfter = (count) =>
    waitFor(
      async () => {
        const list = await events();
        return list.length >= count ? list : null;
      },
      { what: `${count} open-file events` },
    );

  before(async () => {
    dir = tempDir("quellin-launch-");
    pdf = writePdf(path.join(dir, "a.pdf"));
    spaced = writePdf(path.join(dir, "My File.pdf"));
    app = await App.start({ args: ["-psn_0_12345", pdf], env: { QUELLIN_TRACE_ASSETS: "1" } });
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("queues the launch paths without switches, which the page drains once into a tab", async () => {
    await waitForRendered(app, "a.pdf");
    assert.deepEqual((await shellState(app)).tabs, ["a.pdf"]);
    assert.deepEqual(await pending(), []);
    // Every file of the page is fetched once on the way to the first page;
    // only the engine's worker module is fetched again for each worker.
    const requested = [...app.output.matchAll(/^quellin-asset \S+ (\S+)$/gm)].map((m) => m[1]);
    assert.ok(requested.includes("/web/viewer.html"), app.output);
    const again = requested.filter((p, i) => requested.indexOf(p) !== i);
    assert.deepEqual(
      again.filter((p) => p !== "/build/pdf.worker.mjs"),
      [],
    );
    // Without a GPU, only the web process loads the software rasteriser
    // (WebKit needs a GL display there); the app process never does.
    const hasRenderNode = (() => {
      try {
        return fs.readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
      } catch {
        return false;
      }
    })();
    if (!hasRenderNode) {
      const maps = fs.readFileSync(`/proc/${app.pid}/maps`, "latin1");
      assert.doesNotMatch(maps, /swrast_dri|libLLVM/);
    }
    await app.evalPromise(`
      window.__openFileEvents = [];
      await hostBridge.subscribe("open-file", (e) => window.__openFileEvents.push(e.payload));`);
  });

  it("resolves a second launch's relative path against that launch's folder, and opens it", async () => {
    const elsewhere = tempDir("quellin-cwd-");
    const other = writePdf(path.join(elsewhere, "a.pdf"));
    try {
      run(APP_BIN, ["a.pdf"], { cwd: elsewhere });
      assert.deepEqual(await eventsAfter(1), [[other]]);
      assert.deepEqual(await pending(), [other]);
      // The tab is the other folder's a.pdf, not the first instance's.
      const state = await waitFor(
        async () => {
          const r =
            await app.evalPromise(`const { tabs: t } = await import("quellin://localhost/web/quellin.js");
            return t.activeTab()?.path ?? null;`);
          return r.value === other ? r.value : null;
        },
        { what: "the second launch's file to open" },
      );
      assert.equal(state, other);
    } finally {
      fs.rmSync(elsewhere, { recursive: true, force: true });
    }
  });

  it("sends nothing for a second launch without paths", async () => {
    run(APP_BIN, []);
    run(APP_BIN, ["--some-switch"]);
    // Launches are handled in order, so an event from the two launches above
    // would come before this one's.
    run(APP_BIN, ["-psn_0_1", "b.pdf", `file://${encodeURI(spaced)}`], { cwd: dir });
    const b = path.join(dir, "b.pdf");
    assert.deepEqual((await eventsAfter(2))[1], [b, spaced]);
    assert.deepEqual(await pending(), [b, spaced]);
  });

  it("converts a second launch's argument that is not UTF-8", async () => {
    // Bytes from a Latin-1 file name; each invalid one becomes U+FFFD.
    run("bash", ["-c", `exec "$0" $'/tmp/caf\\xe9.pdf'`, APP_BIN]);
    const list = await eventsAfter(3);
    assert.deepEqual(list[2], ["/tmp/caf\uFFFD.pdf"]);
    assert.deepEqual(await pending(), ["/tmp/caf\uFFFD.pdf"]);
  });

  it("takes local files from an open request and skips other URIs", async () => {
    sendOpen([
      `file://${encodeURI(spaced)}`,
      "https://example.com/y.pdf",
      `file://localhost${encodeURI(pdf)}`,
    ]);
    // A host in a file URI is lost when GIO turns the URI into a GFile, so only
    // other schemes can be checked here; the unit tests cover remote hosts.
    sendOpen(["https://example.com/only.pdf", "sftp://example.com/z.pdf"]);
    sendOpen([`file://${encodeURI(pdf)}`]);
    sendOpen([`file://${encodeURI(pdf)}`]);
    const list = await eventsAfter(6);
    assert.deepEqual(list.slice(3), [[spaced, pdf], [pdf], [pdf]]);
    assert.deepEqual(await pending(), [spaced, pdf, pdf, pdf]);
  });

  it("reaches the running app through the installed desktop entry, and uninstalls cleanly", async () => {
    const home = tempDir("quellin-install-");
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, "data"),
      XDG_CONFIG_HOME: path.join(home, "config"),
      QUELLIN_BINDIR: path.join(home, "bin"),
      QUELLIN_BINARY: APP_BIN,
    };
    try {
      const before = snapshot(home);
      run("bash", [INSTALL_SCRIPT], { env });
      const desktop = path.join(env.XDG_DATA_HOME, "applications", `${APP_ID}.desktop`);
      const entry = fs.readFileSync(desktop, "utf8");
      assert.match(entry, /^MimeType=application\/pdf;$/m);
      assert.match(entry, /^DBusActivatable=true$/m);
      assert.match(entry, new RegExp(`^Exec=${env.QUELLIN_BINDIR}/quellin-pdf %F$`, "m"));
      const service = fs.readFileSync(
        path.join(env.XDG_DATA_HOME, "dbus-1", "services", `${APP_ID}.service`),
        "utf8",
      );
      assert.match(
        service,
        new RegExp(`^Exec=${env.QUELLIN_BINDIR}/quellin-pdf --gapplication-service$`, "m"),
      );

      const mime = run("gio", ["mime", "application/pdf"], { env });
      assert.match(mime.stdout, new RegExp(`Default application.*${APP_ID}\\.desktop`));
      run("gio", ["open", spaced], { env });
      const list = await eventsAfter(7);
      assert.deepEqual(list[6], [spaced]);
      assert.deepEqual(await pending(), [spaced]);

      run("bash", [INSTALL_SCRIPT, "--uninstall"], { env });
      assert.deepEqual(snapshot(home), before);
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

describe("the desktop starting the app for an open request", () => {
  let pid;
  let dir;
  // The session bus reads service files from this run's XDG_DATA_HOME, so the
  // install goes there; the snapshot shows that the uninstall undoes it.
  const dataHome = process.env.XDG_DATA_HOME;

  before(() => {
    dir = tempDir("quellin-activate-");
  });
  after(() => {
    if (pid && processAlive(pid)) {
      process.kill(pid, "SIGTERM");
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("activates the installed app over D-Bus, which shows its window", async () => {
    assert.ok(dataHome, "the e2e runner sets XDG_DATA_HOME");
    const env = { ...process.env, QUELLIN_BINDIR: path.join(dir, "bin"), QUELLIN_BINARY: APP_BIN };
    fs.mkdirSync(dataHome, { recursive: true });
    const before = snapshot(dataHome);
    run("bash", [INSTALL_SCRIPT], { env });
    try {
      const installed = path.join(env.QUELLIN_BINDIR, "quellin-pdf");
      const pdf = writePdf(path.join(dir, "Report.pdf"));
      // gio open returns once the request is delivered; the app keeps running.
      const opener = spawn("gio", ["open", pdf], { env, stdio: "ignore" });
      await new Promise((resolve) => opener.once("exit", resolve));
      assert.equal(opener.exitCode, 0);
      pid = await waitFor(
        () => {
          const r = spawnSync("pgrep", ["-f", `^${installed} --gapplication-service`], {
            encoding: "utf8",
          });
          return Number(r.stdout.split("\n")[0]) || null;
        },
        { what: "the activated app" },
      );
      await waitFor(() => tryXdotool("search", "--onlyvisible", "--pid", String(pid)), {
        what: "the activated app's window",
      });
      process.kill(pid, "SIGTERM");
      await waitFor(() => !processAlive(pid), { what: "the activated app to exit" });
    } finally {
      run("bash", [INSTALL_SCRIPT, "--uninstall"], { env });
    }
    assert.deepEqual(snapshot(dataHome), before);
  });
});
