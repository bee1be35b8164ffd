// The window comes forward when the desktop asks the running app to open a
// document, as when a PDF is double-clicked in the file manager while another
// window is on top. This file runs a window manager (Openbox) in its session:
// without one, nothing on the display is "active".
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, tempDir, tryXdotool, waitFor } from "../lib/app.mjs";
import { simplePdf } from "../lib/fixtures.mjs";
import { waitForRendered } from "./lib/shell.mjs";
import { buildFixture } from "./lib/native.mjs";

function sendOpen(uri) {
  const r = spawnSync(
    "gdbus",
    [
      "call",
      "--session",
      "--dest",
      "app.quellin.Pdf",
      "--object-path",
      "/app/quellin/Pdf",
      "--method",
      "org.freedesktop.Application.Open",
      `['${uri}']`,
      "{}",
    ],
    { encoding: "utf8", timeout: 30000 },
  );
  assert.equal(r.status, 0, r.stderr);
}

describe("the window comes forward", () => {
  let wm;
  let app;
  let other;
  let otherOutput = "";
  let dir;

  const active = () => tryXdotool("getactivewindow");

  before(async () => {
    dir = tempDir("quellin-raise-");
    wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
    await waitFor(() => active() !== "" || tryXdotool("search", "--class", "openbox") !== "", {
      what: "the window manager",
      timeout: 15000,
    });
    app = await App.start();
  });
  after(async () => {
    if (other && other.exitCode === null) {
      other.kill();
    }
    await app?.quit();
    if (wm && wm.exitCode === null) {
      wm.kill();
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("is the active window after a D-Bus Open while another window is on top", async () => {
    const file = path.join(dir, "double-clicked.pdf");
    fs.writeFileSync(file, simplePdf(1));
    // Another program's window, mapped last: the window manager gives it the
    // focus.
    other = spawn(buildFixture("drag_source", "gtk+-3.0"), ["300", "200", file], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    other.stdout.on("data", (d) => (otherOutput += d.toString()));
    await waitFor(() => otherOutput.includes("ready"), { what: "the other window" });
    const otherId = await waitFor(
      () => tryXdotool("search", "--onlyvisible", "--pid", String(other.pid)).split("\n")[0],
      { what: "the other window's id" },
    );
    await waitFor(() => active() === otherId, { what: "the other window to be active" });

    sendOpen(`file://${encodeURI(file)}`);
    await waitForRendered(app, "double-clicked.pdf");
    await waitFor(() => active() === app.windowId, {
      what: `our window to be active (active: ${active()}, ours: ${app.windowId})`,
    });
  });
});
