// Saving a 100 MB PDF through the bridge (page -> hostBridge.call("save_pdf")
// -> temporary file, flush, rename) as a ratio against `cp` of the same bytes
// over an existing file, and against `cp` followed by a flush of the copy
// (`sync FILE`), all measured in this run, interleaved, medians of several
// runs. The saved file is checked against the source and with qpdf.
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { App } from "../tests/lib/app.mjs";
import { embeddedFilePdf } from "../tests/lib/pdf.mjs";
import { qpdfCheck } from "../tests/lib/pdf-tools.mjs";
import { median, tempDir } from "../tests/lib/util.mjs";

const RUNS = Number(process.env.BENCH_RUNS || 5);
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

const dir = tempDir("quellin-bench-save-");
const source = path.join(dir, "source.pdf");
const saved = path.join(dir, "saved by app.pdf");
const copied = path.join(dir, "copied.pdf");
const synced = path.join(dir, "copied and synced.pdf");
fs.writeFileSync(source, embeddedFilePdf(crypto.randomBytes(SIZE)));
qpdfCheck(source);

const app = await App.start();
try {
  await app.client.setTimeouts(undefined, undefined, 120000);
  // The page holds the bytes before timing starts, read through the file
  // scheme as the viewer would read a document.
  const loaded = await app.evalPromise(
    `const response = await fetch(hostBridge.fileUrl(args[0]));
     window.__benchBytes = new Uint8Array(await response.arrayBuffer());
     return window.__benchBytes.length;`,
    source,
  );
  if (loaded.error || loaded.value !== fs.statSync(source).size) {
    throw new Error(`loading the source through the file scheme failed: ${JSON.stringify(loaded)}`);
  }
  const saveOnce = async () => {
    const r = await app.evalPromise(
      `const t0 = performance.now();
       await hostBridge.call("save_pdf", window.__benchBytes,
                             { headers: { "x-save-path": encodeURIComponent(args[0]) } });
       return performance.now() - t0;`,
      saved,
    );
    if (r.error) {
      throw new Error(`save_pdf failed: ${r.error}`);
    }
    return r.value;
  };

  // One round first so that every timed run replaces an existing file.
  await saveOnce();
  timeCommand("cp", [source, copied]);
  timeCommand("sh", ["-c", 'cp "$1" "$2" && sync "$2"', "sh", source, synced]);

  const bridge = [];
  const cp = [];
  const cpSync = [];
  // Interleaved, so drift in machine load affects all three alike.
  for (let i = 0; i < RUNS; i++) {
    cp.push(timeCommand("cp", [source, copied]));
    cpSync.push(timeCommand("sh", ["-c", 'cp "$1" "$2" && sync "$2"', "sh", source, synced]));
    bridge.push(await saveOnce());
  }

  if (!fs.readFileSync(saved).equals(fs.readFileSync(source))) {
    throw new Error("the saved file differs from the source");
  }
  qpdfCheck(saved);
  if (fs.existsSync(`${saved}.qn-saving`)) {
    throw new Error("a temporary file remained after saving");
  }

  const mb = (SIZE / 1024 / 1024).toFixed(0);
  console.log(
    `save: ${mb} MB PDF through hostBridge.call("save_pdf") median ${median(bridge).toFixed(0)} ms; ` +
      `cp median ${median(cp).toFixed(0)} ms; cp + sync median ${median(cpSync).toFixed(0)} ms ` +
      `over ${RUNS} runs; ratio vs cp ${(median(bridge) / median(cp)).toFixed(2)}, ` +
      `vs cp + sync ${(median(bridge) / median(cpSync)).toFixed(2)}`,
  );
} finally {
  await app.quit();
  fs.rmSync(dir, { recursive: true, force: true });
}
