// The viewer shell in the real window: tabs over the one viewer, every way a
// file comes in, and the keyboard.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../fixtures/engine/pdf-fixtures.mjs";
import { App, APP_BIN, tempDir, waitFor } from "./lib/harness.mjs";
import { shellState, waitForRendered } from "./lib/shell.mjs";

const TITLE_DASH = "\u2014";

describe("launched with three PDFs", () => {
  let app;
  let dir;
  let files;

  before(async () => {
    dir = tempDir("quellin-shell-");
    files = ["a.pdf", "b.pdf", "c.pdf"].map((name, i) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, simplePdf(i + 1));
      return file;
    });
    app = await App.start({ args: files });
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("shows three tabs with the last active and rendered, and names it in the window title", { timeout: 60000 }, async () => {
    const state = await waitForRendered(app, "c.pdf");
    assert.deepEqual(state.tabs, ["a.pdf", "b.pdf", "c.pdf"]);
    assert.deepEqual(state.strip, [
      { text: "a.pdf\u00d7", active: false },
      { text: "b.pdf\u00d7", active: false },
      { text: "c.pdf\u00d7", active: true },
    ]);
    assert.equal(state.pages, 3);
    assert.equal(state.empty, false);
    await waitFor(() => app.title() === `c.pdf ${TITLE_DASH} Quellin PDF`, { what: "the window title" });
  });

  it("reloads an open file's tab on a second launch, showing its new content", { timeout: 60000 }, async () => {
    fs.writeFileSync(files[2], simplePdf(5));
    const r = spawnSync(APP_BIN, [files[2]], { encoding: "utf8", timeout: 30000 });
    assert.equal(r.status, 0, r.stderr);
    const state = await waitFor(async () => {
      const s = await shellState(app);
      return s.pages === 5 && s.rendered ? s : null;
    }, { what: "the reloaded document" });
    assert.deepEqual(state.tabs, ["a.pdf", "b.pdf", "c.pdf"]);
    assert.equal(state.active, "c.pdf");

    // A second launch naming an inactive tab's file switches to it.
    spawnSync(APP_BIN, [files[0]], { timeout: 30000 });
    await waitForRendered(app, "a.pdf");
    assert.deepEqual((await shellState(app)).tabs, ["a.pdf", "b.pdf", "c.pdf"]);
  });

  it("cycles with Ctrl+Tab and Ctrl+Shift+Tab, wrapping, and closes with Ctrl+W down to the empty state", { timeout: 90000 }, async () => {
    const active = async () => (await shellState(app)).active;
    // a.pdf is active (the previous test); back from the first is the last.
    app.key(app.windowId, "ctrl+shift+Tab");
    await waitFor(async () => (await active()) === "c.pdf", { what: "c.pdf after Ctrl+Shift+Tab" });
    app.key(app.windowId, "ctrl+Tab");
    await waitFor(async () => (await active()) === "a.pdf", { what: "a.pdf after Ctrl+Tab" });
    app.key(app.windowId, "ctrl+Tab");
    await waitForRendered(app, "b.pdf");

    app.key(app.windowId, "ctrl+w");
    let state = await waitForRendered(app, "c.pdf");
    assert.deepEqual(state.tabs, ["a.pdf", "c.pdf"]);
    app.key(app.windowId, "ctrl+w");
    app.key(app.windowId, "ctrl+w");
    state = await waitFor(async () => {
      const s = await shellState(app);
      return s.tabs.length === 0 && s.url === null ? s : null;
    }, { what: "every tab closed" });
    assert.equal(state.empty, true, "the empty state shows");
    await waitFor(() => app.title() === "Quellin PDF", { what: "the empty title" });
    // With no tab the keys are still taken, and nothing happens.
    app.key(app.windowId, "ctrl+w");
    app.key(app.windowId, "ctrl+s");
    assert.equal((await shellState(app)).tabs.length, 0);
  });
});
