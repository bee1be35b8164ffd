// The bridge's window, dialog and drop operations in the real binary, driven
// the way a person (or the desktop) would: close requests delivered as
// WM_DELETE_WINDOW, the GTK file chooser answered from the keyboard, and files
// dragged in from another process over XDND.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { App, ROOT, processAlive, tempDir, tryXdotool, waitFor, xdotool } from "../lib/app.mjs";
import { dragOnScreen } from "./lib/desktop.mjs";

const FIXTURES = path.join(ROOT, "tests", "e2e", "fixtures");

// Builds one of the C helper programs for this run.
function buildFixture(name, pkg) {
  const out = path.join(tempDir("quellin-fixture-"), name);
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", pkg], { encoding: "utf8" })
    .trim()
    .split(/\s+/);
  execFileSync("cc", ["-Wall", "-o", out, path.join(FIXTURES, `${name}.c`), ...flags]);
  return out;
}

// A close request as a window manager's close button sends it.
let closeRequestBin;
function requestClose(windowId) {
  closeRequestBin ??= buildFixture("close_request", "x11");
  execFileSync(closeRequestBin, [windowId]);
}

const readText = (file) => (fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null);

// Page script: a close handler that takes a while, then leaves a mark on disk
// through the write command (the page has no other way to the disk), so the
// test can tell afterwards that it ran to its end before the window went.
const slowMarkingHandler = `
  const [marker, prevent] = arguments;
  window.__closeLog = [];
  hostBridge.onCloseRequested(async (event) => {
    window.__closeLog.push("start");
    await new Promise((resolve) => setTimeout(resolve, 300));
    await hostBridge.call("save_pdf", new TextEncoder().encode("handled " + window.__closeLog.length),
      { headers: { "x-save-path": encodeURIComponent(marker) } });
    window.__closeLog.push("end");
    if (prevent) {
      event.preventDefault();
    }
  }).then((off) => (window.__closeOff = off));
  return true;`;

describe("close requests", () => {
  it(
    "keep the window while a handler prevents them, after awaiting the handler",
    { timeout: 120000 },
    async () => {
      const marker = path.join(tempDir(), "handled.txt");
      const app = await App.start();
      try {
        await app.exec(slowMarkingHandler, marker, true);
        await waitFor(() => app.exec(`return typeof window.__closeOff === "function"`), {
          what: "handler registered",
        });

        const order = await app.evalPromise(
          `await hostBridge.closeWindow(); return [...window.__closeLog, "returned"];`,
        );
        assert.deepEqual(
          order,
          { value: ["start", "end", "returned"] },
          "closeWindow settles after the handler",
        );

        // A second click on the close button while the handler runs joins the
        // request in progress: the handler runs once.
        requestClose(app.windowId);
        requestClose(app.windowId);
        await waitFor(async () => (await app.exec(`return window.__closeLog.length`)) === 4, {
          what: "native close handled",
        });
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.deepEqual(await app.exec(`return window.__closeLog`), [
          "start",
          "end",
          "start",
          "end",
        ]);
        assert.equal(readText(marker), "handled 3");
        assert.ok(processAlive(app.pid));
        assert.ok(
          tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
            .split("\n")
            .includes(app.windowId),
        );
        assert.equal(
          await app.exec(`return typeof PDFViewerApplication`),
          "object",
          "the page is still there",
        );

        // Without handlers a close request is an ordinary close again.
        await app.evalPromise(`await window.__closeOff();`);
        requestClose(app.windowId);
        await waitFor(() => !processAlive(app.pid), { what: "the app to exit" });
        assert.equal(readText(marker), "handled 3", "the removed handler did not run");
      } finally {
        await app.quit();
      }
    },
  );

  for (const [trigger, close] of [
    ["hostBridge.closeWindow", (app) => app.exec(`hostBridge.closeWindow(); return true`)],
    ["the native close request", (app) => requestClose(app.windowId)],
  ]) {
    it(
      `from ${trigger} end the app once an unprevented handler has finished`,
      { timeout: 60000 },
      async () => {
        const marker = path.join(tempDir(), "handled.txt");
        const app = await App.start();
        try {
          await app.exec(slowMarkingHandler, marker, false);
          await waitFor(() => app.exec(`return typeof window.__closeOff === "function"`), {
            what: "handler registered",
          });
          await close(app);
          await waitFor(() => !processAlive(app.pid), { what: "the app to exit" });
          assert.equal(
            readText(marker),
            "handled 1",
            "the handler ran to its end before the window went",
          );
        } finally {
          // The session's browser is gone already: ending it must not hang.
          await app.quit();
        }
      },
    );
  }

  it("are bypassed by destroyWindow", { timeout: 60000 }, async () => {
    const marker = path.join(tempDir(), "handled.txt");
    const app = await App.start();
    try {
      await app.exec(
        `
        const [marker] = arguments;
        hostBridge.onCloseRequested(async (event) => {
          event.preventDefault();
          await hostBridge.call("save_pdf", new Uint8Array([1]), { headers: { "x-save-path": encodeURIComponent(marker) } });
        }).then(() => (window.__registered = true));
        return true;`,
        marker,
      );
      await waitFor(() => app.exec(`return window.__registered === true`), {
        what: "handler registered",
      });
      // Destroyed a moment later, so the script's result reaches the driver first.
      await app.exec(`setTimeout(() => hostBridge.destroyWindow(), 200); return true`);
      await waitFor(() => !processAlive(app.pid), { what: "the app to exit" });
      assert.equal(readText(marker), null, "no close handler ran");
    } finally {
      await app.quit();
    }
  });
});

describe("file dialogs", () => {
  let app;
  let dir;
  let existing;
  before(async () => {
    dir = tempDir();
    existing = path.join(dir, "Annual report #1.pdf");
    fs.writeFileSync(existing, "%PDF-1.4\n");
    fs.writeFileSync(path.join(dir, "notes.txt"), "not a PDF\n");
    fs.mkdirSync(path.join(dir, "out"));
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
  });

  // Opens a dialog from the page, answers it from the keyboard and returns
  // what the page received. Strings in `keys` are key names, {type} is text.
  async function answer(call, title, keys) {
    await app.exec(`window.__answer = undefined;
      ${call}.then((value) => (window.__answer = { value }), (error) => (window.__answer = { failed: String(error) }));
      return true;`);
    const dialog = await app.waitForDialog(title);
    xdotool("windowfocus", "--sync", dialog);
    for (const key of keys) {
      if (typeof key === "string") {
        xdotool("key", "--clearmodifiers", key);
      } else {
        xdotool("type", "--delay", "10", key.type);
      }
      // The chooser completes typed paths as it goes; let it settle.
      await sleep(150);
    }
    const result = await waitFor(() => app.exec(`return window.__answer`), {
      what: `the ${title} dialog's answer`,
    });
    await waitFor(
      () =>
        !tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
          .split("\n")
          .includes(dialog),
      {
        what: "the dialog to close",
      },
    );
    return result;
  }

  const pdfFilter = `filters: [{ name: "PDF", extensions: ["pdf"] }]`;
  const cases = () => [
    [
      "open, one file",
      `hostBridge.openFileDialog({ ${pdfFilter} })`,
      "Open",
      ["ctrl+l", { type: existing }, "Return"],
      existing,
    ],
    [
      "open, several files",
      `hostBridge.openFileDialog({ multiple: true, ${pdfFilter} })`,
      "Open",
      ["ctrl+l", { type: existing }, "Return"],
      [existing],
    ],
    ["open, cancelled", `hostBridge.openFileDialog({ ${pdfFilter} })`, "Open", ["Escape"], null],
    [
      "open several, cancelled",
      `hostBridge.openFileDialog({ multiple: true })`,
      "Open",
      ["Escape"],
      null,
    ],
    [
      "save, default accepted",
      `hostBridge.saveFileDialog({ defaultPath: ${JSON.stringify(path.join(dir, "out", "Copy.pdf"))}, ${pdfFilter} })`,
      "Save",
      ["Return"],
      path.join(dir, "out", "Copy.pdf"),
    ],
    [
      "save, path typed",
      `hostBridge.saveFileDialog({ defaultPath: ${JSON.stringify(path.join(dir, "out", "Copy.pdf"))} })`,
      "Save",
      ["ctrl+a", { type: path.join(dir, "Typed name.pdf") }, "Return"],
      path.join(dir, "Typed name.pdf"),
    ],
    [
      "save, cancelled",
      `hostBridge.saveFileDialog({ defaultPath: ${JSON.stringify(path.join(dir, "out", "Copy.pdf"))}, ${pdfFilter} })`,
      "Save",
      ["Escape"],
      null,
    ],
  ];

  it(
    "return the chosen path, a list when several are allowed, and null when cancelled",
    { timeout: 180000 },
    async () => {
      for (const [name, call, title, keys, expected] of cases()) {
        assert.deepEqual(await answer(call, title, keys), { value: expected }, name);
      }
      assert.deepEqual(
        fs.readdirSync(path.join(dir, "out")),
        [],
        "a save dialog writes nothing itself",
      );
      assert.ok(!fs.existsSync(path.join(dir, "Typed name.pdf")));
    },
  );
});

describe("file drops", () => {
  let app;
  let source;
  let sourceOutput = "";
  let files;
  // The app's window sits at the screen's origin without a window manager, so
  // screen and view coordinates agree. The source sits to its right.
  const SOURCE = { x: 1180, y: 100 };
  const GRIP = [SOURCE.x + 100, SOURCE.y + 100];

  before(async () => {
    const dir = tempDir();
    files = [path.join(dir, "Quarterly report #2 100%.pdf"), path.join(dir, "Ünïcødé scan.pdf")];
    for (const f of files) {
      fs.writeFileSync(f, "%PDF-1.4\n");
    }
    const bin = buildFixture("drag_source", "gtk+-3.0");
    app = await App.start();
    source = spawn(bin, [String(SOURCE.x), String(SOURCE.y), ...files], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    source.stdout.on("data", (d) => (sourceOutput += d.toString()));
    await waitFor(() => sourceOutput.includes("ready"), { what: "the drag source window" });
  });
  after(async () => {
    if (source && source.exitCode === null) {
      source.kill();
    }
    await app?.quit();
  });

  // Presses on the source, moves through the points in small steps (GTK
  // tracks a drag from the motion events) and releases at the last one.
  async function drag(...points) {
    const ended = sourceOutput.split("end").length;
    await dragOnScreen(GRIP, points);
    await waitFor(() => sourceOutput.split("end").length > ended, { what: "the drag to end" });
  }

  const events = (store) => app.exec(`return window[arguments[0]].map((e) => e.payload)`, store);
  const lastType = async (store, type) => {
    const list = await events(store);
    return list.length && list[list.length - 1].type === type ? list : null;
  };

  it(
    "report enter with the files, positions while over, and the drop with files and position",
    { timeout: 60000 },
    async () => {
      await app.exec(
        `window.__drops = []; hostBridge.onFileDrop((e) => window.__drops.push(e)); return true`,
      );
      await drag([1050, 250], [600, 400], [500, 300]);
      const got = await waitFor(() => lastType("__drops", "drop"), { what: "the drop event" });
      assert.deepEqual(
        await app.exec(`return window.__drops.map((e) => e.event)`),
        got.map(() => "file-drop"),
      );

      const [enter, ...rest] = got;
      const drop = rest.pop();
      assert.deepEqual(Object.keys(enter).sort(), ["paths", "position", "type"]);
      assert.equal(enter.type, "enter");
      assert.deepEqual(enter.paths, files);
      assert.ok(
        enter.position.x > 0 &&
          enter.position.x < 1100 &&
          enter.position.y > 0 &&
          enter.position.y < 800,
        JSON.stringify(enter.position),
      );

      assert.ok(rest.length > 0, "moves over the window are reported");
      for (const over of rest) {
        assert.deepEqual(Object.keys(over).sort(), ["position", "type"]);
        assert.equal(over.type, "over");
      }
      assert.deepEqual(rest.at(-1).position, { x: 500, y: 300 });

      assert.deepEqual(drop, { type: "drop", paths: files, position: { x: 500, y: 300 } });
    },
  );

  it(
    "report leave without files or position when the drag goes away, to current handlers only",
    { timeout: 60000 },
    async () => {
      await app.exec(`window.__kept = []; window.__removed = [];
      hostBridge.onFileDrop((e) => window.__kept.push(e));
      hostBridge.onFileDrop((e) => window.__removed.push(e)).then((off) => { off(); window.__off = true; });
      return true`);
      await waitFor(() => app.exec(`return window.__off === true`), {
        what: "the handler removed",
      });
      await drag([1050, 250], [700, 500], GRIP);
      const got = await waitFor(() => lastType("__kept", "leave"), { what: "the leave event" });
      assert.equal(got[0].type, "enter");
      assert.deepEqual(got.at(-1), { type: "leave" });
      assert.ok(got.every((e) => e.type !== "drop"));
      assert.deepEqual(await events("__removed"), []);
    },
  );
});
