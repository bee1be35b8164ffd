// A web process that dies (a crash, or the system killing it) takes the page
// with it; the window stays, the viewer comes back, the tabs are opened again
// from their files, and the user is told once which unsaved edits were lost.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../lib/fixtures.mjs";
import {
  APP_BIN,
  App,
  processAlive,
  tempDir,
  tryXdotool,
  visibleWindows,
  waitFor,
  waitForNoInstance,
  xdotool,
} from "../lib/app.mjs";
import { webProcesses } from "../lib/processes.mjs";

const TITLE = (name) => `${name} \u2014 Quellin PDF`;

describe("crashed web process", () => {
  let app;
  let dir;

  before(async () => {
    dir = tempDir("quellin-crash-");
    const files = ["a.pdf", "b.pdf"].map((name) => path.join(dir, name));
    files.forEach((file, i) => fs.writeFileSync(file, simplePdf(i + 1)));
    app = await App.start({ args: files });
  });

  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "reopens both tabs from their files and names the lost edits in one message",
    { timeout: 90000 },
    async () => {
      await waitFor(() => app.title() === TITLE("b.pdf"), { what: "b.pdf active" });
      await waitFor(() => app.exec(`return PDFViewerApplication.pagesCount === 2`), {
        what: "b.pdf loaded",
      });
      // An edit that exists only in memory.
      await app.exec(
        `PDFViewerApplication.pdfDocument.annotationStorage.setValue("e2e", { value: "x" }); return true`,
      );
      await waitFor(
        async () =>
          JSON.parse((await app.exec(`return sessionStorage.getItem("quellin.session")`)) ?? "{}")
            .unsaved?.[0] === "b.pdf",
        { what: "the session record to note the edit" },
      );

      const [victim] = webProcesses(app.pid);
      assert.ok(victim, "the web process runs below the app");
      process.kill(victim, "SIGKILL");

      // The WebDriver session ends with the web process, so what follows is
      // watched from outside: the process, its windows and their titles.
      await waitFor(() => webProcesses(app.pid).some((pid) => pid !== victim), {
        what: "a new web process",
      });
      const dialog = await app.waitForDialog("Quellin PDF", { timeout: 30000 });
      assert.ok(processAlive(app.pid), "the app lives on");
      assert.ok(
        tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
          .split("\n")
          .includes(app.windowId),
        "the same window",
      );
      assert.equal(app.title(), TITLE("b.pdf"), "the active tab is active again");
      const shot = path.join(dir, "after-crash.png");
      execFileSync("import", ["-window", "root", shot]);
      if (process.env.QUELLIN_E2E_SHOTS) {
        fs.copyFileSync(shot, path.join(process.env.QUELLIN_E2E_SHOTS, "after-crash.png"));
      }
      app.key(dialog, "Return");
      await waitFor(
        () =>
          !tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
            .split("\n")
            .includes(dialog),
        {
          what: "the message to close",
        },
      );
      // Exactly one message: no second one follows.
      await new Promise((r) => setTimeout(r, 1500));
      const windows = tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
        .split("\n")
        .filter(Boolean);
      assert.deepEqual(windows, [app.windowId]);
    },
  );

  it(
    "does not bring back the files of the launch once their tabs were closed",
    { timeout: 90000 },
    async () => {
      // The window was launched with both files; the viewer got them listed
      // for its first load, and must not get them again after a loss.
      app.key(app.windowId, "ctrl+w");
      await waitFor(() => app.title() === TITLE("a.pdf"), { what: "b.pdf closed" });
      app.key(app.windowId, "ctrl+w");
      await waitFor(() => app.title() === "Quellin PDF", { what: "every tab closed" });
      // The session record follows the tab strip at once; give it a moment.
      await new Promise((r) => setTimeout(r, 1000));

      const [victim] = webProcesses(app.pid);
      process.kill(victim, "SIGKILL");
      await waitFor(() => webProcesses(app.pid).some((pid) => pid !== victim), {
        what: "a new web process",
      });
      // Long enough for the new page to have opened anything it would.
      await new Promise((r) => setTimeout(r, 5000));
      assert.equal(app.title(), "Quellin PDF");
    },
  );
});

describe("a web process that cannot start", () => {
  it(
    "is tried three times, then the user is told and the window closes",
    { timeout: 90000 },
    async () => {
      await waitForNoInstance();
      // Without any EGL vendor the web process aborts as it starts, every
      // time; the app process itself needs none.
      let output = "";
      const proc = spawn(APP_BIN, [], {
        env: { ...process.env, __EGL_VENDOR_LIBRARY_DIRS: "/nonexistent" },
        stdio: ["ignore", "ignore", "pipe"],
      });
      proc.stderr.on("data", (d) => (output += d.toString()));
      const exited = new Promise((resolve) => proc.once("exit", resolve));
      try {
        const [main] = await waitFor(
          () => (visibleWindows(proc.pid).length > 0 ? visibleWindows(proc.pid) : null),
          {
            what: "the window",
          },
        );
        await waitFor(() => /not restarting it/.test(output), {
          timeout: 60000,
          what: "the app to give up",
        });
        assert.equal(output.match(/reloading the viewer/g)?.length, 3, output);
        const dialog = await waitFor(
          () => visibleWindows(proc.pid).find((id) => id !== main) ?? null,
          {
            what: "the message",
          },
        );
        assert.equal(tryXdotool("getwindowname", dialog), "Quellin PDF");
        await new Promise((r) => setTimeout(r, 2000));
        assert.equal(output.match(/reloading the viewer/g)?.length, 3, "no restart after it");
        xdotool("windowfocus", "--sync", dialog);
        xdotool("key", "--window", dialog, "Return");
        assert.equal(await exited, 0);
      } finally {
        proc.kill("SIGKILL");
      }
    },
  );
});
