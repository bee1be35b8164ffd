// (c) Saving a 100 MB PDF through the bridge (page → hostBridge.call("save_pdf")
// → temporary file, flush, rename) as a ratio against `cp` of the same bytes
// followed by a flush of the copy (`sync FILE`), interleaved, medians of
// several runs: the first save after launch, of an array just read, in a new
// app each run; the repeated save of one array in one app (c₁); and the
// command's old path, one fetch POST (c₀). (k′) how fast a WebDriver script
// answers while a save runs. The saved files are checked against the source
// and with qpdf.
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { App } from "../tests/lib/app.mjs";
import { embeddedFilePdf } from "../tests/lib/fixtures.mjs";
import { qpdfCheck } from "../tests/lib/pdf-tools.mjs";
import { tempDir } from "../tests/lib/util.mjs";
import { RUNS, median, pingsWhile } from "./lib.mjs";

const SIZE = Number(process.env.BENCH_SAVE_MB || 100) * 1024 * 1024;

function timeCommand(cmd, args) {
  const t0 = performance.now();
  const r = spawnSync(cmd, args, { stdio: "ignore" });
  const ms = performance.now() - t0;
  if (r.status !== 0) {
    throw new Error(`${cmd} ${args.join(" ")} failed`);
  }
  return ms;
}

const cpSync = (source, target) =>
  timeCommand("sh", ["-c", 'cp "$1" "$2" && sync "$2"', "sh", source, target]);

// Reads the file into the page as a fresh array, `window.__benchBytes`.
async function readInto(app, source) {
  const loaded = await app.evalPromise(
    `window.__benchBytes = await hostBridge.readFile(args[0]);
     return window.__benchBytes.length;`,
    source,
  );
  if (loaded.error || loaded.value !== fs.statSync(source).size) {
    throw new Error(`loading the source failed: ${JSON.stringify(loaded)}`);
  }
}

async function timed(app, script, target) {
  const r = await app.evalPromise(
    `const t0 = performance.now(); ${script}; return performance.now() - t0;`,
    target,
  );
  if (r.error) {
    throw new Error(`save failed: ${r.error}`);
  }
  return r.value;
}

const BRIDGE_SAVE = `await hostBridge.call("save_pdf", window.__benchBytes,
                           { headers: { "x-save-path": encodeURIComponent(args[0]) } })`;
// The command scheme directly: the way every save went before the channel.
const FETCH_SAVE = `const r = await fetch("quellin-ipc://localhost/save_pdf", { method: "POST", body: window.__benchBytes,
       headers: { "x-save-path": encodeURIComponent(args[0]), "Content-Type": "application/octet-stream" } });
     if (!r.ok) { throw await r.text(); }`;

export async function measureSave() {
  const dir = tempDir("quellin-bench-save-");
  const source = path.join(dir, "source.pdf");
  const saved = path.join(dir, "saved by app.pdf");
  const firstSaved = path.join(dir, "first saved by app.pdf");
  const posted = path.join(dir, "saved by fetch.pdf");
  const synced = path.join(dir, "copied and synced.pdf");
  fs.writeFileSync(source, embeddedFilePdf(crypto.randomBytes(SIZE)));
  qpdfCheck(source);

  try {
    // The first save after launch; every run replaces an existing file, as
    // the copy does.
    cpSync(source, synced);
    fs.copyFileSync(source, firstSaved);
    const first = [];
    const firstCopy = [];
    for (let i = 0; i < RUNS; i++) {
      firstCopy.push(cpSync(source, synced));
      const app = await App.start();
      try {
        await app.client.setTimeouts(undefined, undefined, 120000);
        app.promiseTimeout = 600000;
        await readInto(app, source);
        first.push(await timed(app, BRIDGE_SAVE, firstSaved));
      } finally {
        await app.quit();
      }
    }

    const app = await App.start();
    const bridge = [];
    const post = [];
    const copy = [];
    let answers;
    try {
      await app.client.setTimeouts(undefined, undefined, 120000);
      app.promiseTimeout = 600000;
      await readInto(app, source);
      // One round first so that every timed run replaces an existing file.
      await timed(app, BRIDGE_SAVE, saved);
      await timed(app, FETCH_SAVE, posted);
      for (let i = 0; i < RUNS; i++) {
        copy.push(cpSync(source, synced));
        bridge.push(await timed(app, BRIDGE_SAVE, saved));
        post.push(await timed(app, FETCH_SAVE, posted));
      }
      answers = await pingsWhile(app, BRIDGE_SAVE, saved);
    } finally {
      await app.quit();
    }

    for (const file of [saved, firstSaved, posted]) {
      if (!fs.readFileSync(file).equals(fs.readFileSync(source))) {
        throw new Error(`${file} differs from the source`);
      }
      qpdfCheck(file);
    }
    if (fs.readdirSync(dir).some((n) => n.endsWith(".qn-saving"))) {
      throw new Error("a temporary file remained after saving");
    }
    const mb = (SIZE / 1024 / 1024).toFixed(0);
    const baseWhat = "cp + sync";
    return [
      {
        id: "c",
        what: `first save after launch, ${mb} MB just read, through hostBridge.call("save_pdf")`,
        value: median(first),
        base: median(firstCopy),
        baseWhat,
        goal: 1.5,
      },
      {
        id: "c₁",
        what: `repeated save of the same ${mb} MB array`,
        value: median(bridge),
        base: median(copy),
        baseWhat,
        goal: 1.5,
      },
      {
        id: "c₀",
        what: "same as one fetch POST (the old path)",
        value: median(post),
        base: median(copy),
        baseWhat,
        goal: null,
      },
      {
        id: "k′",
        what: `WebDriver script answers while a ${mb} MB save runs (${answers.during.length} calls)`,
        value: median(answers.during),
        base: median(answers.idle),
        baseWhat: "idle",
        goal: 100,
        absolute: true,
      },
    ];
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
