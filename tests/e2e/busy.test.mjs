// A document whose first page the engine takes long to draw never holds up
// the rest of the app: switching to another tab, closing its tab and closing
// the window all happen while that page would still be drawing, and its tab
// shows that it is still working meanwhile.
//
// "Would still be drawing" is observed, not assumed: a separate Node process
// runs the same engine on the same page from the moment the app starts
// drawing it, and each step must be done while that process still runs.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { App, ROOT, processAlive, tempDir, waitFor } from "../lib/app.mjs";
import { simplePdf, slowPagePdf } from "../lib/fixtures.mjs";
import { inPage, openFiles } from "./lib/features.mjs";
import { waitForFirstPageDrawing, waitForRendered } from "./lib/shell.mjs";

const ENGINE = path.join(ROOT, "node_modules/pdfjs-dist/legacy/build/pdf.mjs");

// Computes page 1's drawing operations of `file` with the engine, in a process
// of its own; `running()` tells whether it is still at it.
function engineProbe(file) {
  const script = `
    const { getDocument } = await import(${JSON.stringify(ENGINE)});
    const fs = await import("node:fs");
    const task = getDocument({ data: new Uint8Array(fs.readFileSync(process.argv[1])), verbosity: 0 });
    const page = await (await task.promise).getPage(1);
    await page.getOperatorList();
    await task.destroy();`;
  const child = spawn(process.execPath, ["--input-type=module", "-e", script, file], {
    stdio: "ignore",
  });
  let exited = false;
  child.once("exit", () => (exited = true));
  return {
    running: () => !exited,
    stop: () => exited || child.kill("SIGKILL"),
  };
}

// The busy marks of the tab strip, by tab name.
const busyTabs = (app) =>
  app.exec(`return [...document.querySelectorAll("#quellinTabBar [data-tab-id]")]
    .filter((el) => el.getAttribute("aria-busy") === "true" && el.classList.contains("qn-busy"))
    .map((el) => el.querySelector(".qn-tab-name").textContent)`);

// Opens the slow file as a tab and waits until the engine is drawing its
// page 1; then starts the probe on the same page.
async function startDrawingSlow(app, slow) {
  await inPage(app, `m.tabs.openPaths(arguments[0]); return true;`, [slow]);
  await waitForFirstPageDrawing(app, slow);
  return engineProbe(slow);
}

describe("a document slow to draw", { timeout: 600000 }, () => {
  let app;
  let dir;
  let paper;
  let slow;
  const probes = [];
  before(async () => {
    dir = tempDir();
    paper = path.join(dir, "paper.pdf");
    slow = path.join(dir, "slow.pdf");
    fs.writeFileSync(paper, simplePdf(14));
    fs.writeFileSync(slow, slowPagePdf());
    app = await App.start();
    await openFiles(app, [paper]);
    await waitForRendered(app, "paper.pdf", { timeout: 120000 });
  });
  after(async () => {
    probes.forEach((p) => p.stop());
    await app?.quit();
  });

  it("shows its tab busy, and lets another tab show its page first", async () => {
    const probe = await startDrawingSlow(app, slow);
    probes.push(probe);
    assert.deepEqual(await busyTabs(app), ["slow.pdf"]);
    await inPage(app, `m.tabs.activateTab(m.tabs.tabs[0].id); return true;`);
    await waitForRendered(app, "paper.pdf", { timeout: 120000 });
    assert.ok(probe.running(), "the other tab's page was drawn while the slow page still drew");
    assert.deepEqual(await busyTabs(app), []);
  });

  it("closes its tab at once, and the next tab's page is drawn", async () => {
    const probe = await startDrawingSlow(app, slow);
    probes.push(probe);
    await inPage(app, `m.tabs.closeTab(m.tabs.activeTab().id); return true;`);
    await waitForRendered(app, "paper.pdf", { timeout: 120000 });
    assert.ok(probe.running(), "the tab closed while the slow page still drew");
    assert.deepEqual(await inPage(app, `return m.tabs.tabs.map((t) => t.name);`), ["paper.pdf"]);
  });

  it("leaves a document the engine has just begun to read, and opens the next", async () => {
    const left = path.join(dir, "left.pdf");
    const next = path.join(dir, "next.pdf");
    fs.writeFileSync(left, simplePdf(3));
    fs.writeFileSync(next, simplePdf(2));
    // The next file is opened at the moment the engine has taken the first
    // one's bytes and has not yet answered with its document: the loading
    // task's transport is set then (watched through that field).
    const caught = await inPage(
      app,
      `const [left, next] = arguments;
      const viewer = PDFViewerApplication;
      const before = viewer.pdfLoadingTask;
      m.tabs.openPaths([left]);
      const task = await new Promise((resolve, reject) => {
        const started = Date.now();
        const look = () => {
          if (viewer.pdfLoadingTask && viewer.pdfLoadingTask !== before) resolve(viewer.pdfLoadingTask);
          else if (Date.now() - started > 60000) reject(new Error("no load started"));
          else setTimeout(look, 0);
        };
        look();
      });
      if (task._transport) return false;
      let transport = null;
      return new Promise((resolve) => {
        Object.defineProperty(task, "_transport", {
          configurable: true,
          get: () => transport,
          set: (value) => {
            transport = value;
            if (value) {
              resolve(viewer.pdfDocument === null);
              m.tabs.openPaths([next]);
            }
          },
        });
      });`,
      left,
      next,
    );
    assert.equal(caught, true, "the next file was opened while the engine read the first");
    await waitForRendered(app, "next.pdf", { timeout: 120000 });
    await inPage(
      app,
      `m.tabs.activateTab(m.tabs.tabs.find((t) => t.name === "left.pdf").id); return true;`,
    );
    await waitForRendered(app, "left.pdf", { timeout: 120000 });
  });

  it("lets the window close", async () => {
    const probe = await startDrawingSlow(app, slow);
    probes.push(probe);
    // Closed after the script has answered: a window that goes at once would
    // leave WebDriver without the answer.
    await app.exec(`setTimeout(() => hostBridge.closeWindow(), 0); return true`);
    await waitFor(() => !processAlive(app.pid), { timeout: 120000, what: "the app to exit" });
    assert.ok(probe.running(), "the window closed while the slow page still drew");
  });
});
