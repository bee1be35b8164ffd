// A web process that dies (a crash, or the system killing it) takes the page
// with it; the window stays and the viewer comes back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { App, tryXdotool, waitFor } from "./lib/harness.mjs";
import { webProcesses } from "./lib/processes.mjs";

describe("crashed web process", () => {
  let app;

  before(async () => {
    app = await App.start();
  });

  after(async () => {
    await app?.quit();
  });

  it("keeps the window and brings the viewer back", async () => {
    await app.exec(`window.__beforeCrash = true; sessionStorage.setItem("e2e-probe", "kept");`);
    const [victim] = webProcesses(app.pid);
    assert.ok(victim, "the web process runs below the app");
    process.kill(victim, "SIGKILL");

    // A new web process, a fresh page, the same window.
    await waitFor(() => webProcesses(app.pid).some((pid) => pid !== victim), { what: "a new web process" });
    await waitFor(async () => (await app.exec(`return window.__beforeCrash === undefined && !!window.hostBridge`)) === true, {
      what: "the reloaded page",
    });
    await app.waitForViewer();
    assert.ok(tryXdotool("search", "--onlyvisible", "--pid", String(app.pid)).split("\n").includes(app.windowId));
    assert.match(app.output, /the web process ended; reloading the viewer/);
    console.log("sessionStorage after crash:", await app.exec(`return sessionStorage.getItem("e2e-probe")`));
  });
});
