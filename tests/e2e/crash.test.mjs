// A web process that dies (a crash, or the system killing it) takes the page
// with it; the window stays and the viewer comes back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { App, processAlive, tryXdotool, waitFor } from "./lib/harness.mjs";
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
    const [victim] = webProcesses(app.pid);
    assert.ok(victim, "the web process runs below the app");
    process.kill(victim, "SIGKILL");

    await waitFor(() => webProcesses(app.pid).some((pid) => pid !== victim), { what: "a new web process" });
    // The WebDriver session ends with the web process, so what follows is
    // watched from outside: the process, its window and its output.
    await waitFor(() => /the web process ended; reloading the viewer[^]*CONSOLE/.test(app.output), {
      what: "the viewer to load again",
    });
    assert.ok(processAlive(app.pid), "the app lives on");
    assert.ok(tryXdotool("search", "--onlyvisible", "--pid", String(app.pid)).split("\n").includes(app.windowId), "the same window");
  });
});
