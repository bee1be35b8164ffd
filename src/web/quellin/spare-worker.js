// The engine's worker for the next document, started ahead of its open.
//
// Every document gets a worker thread of its own, and a new one must load
// and compile the engine's 2 MB worker module before it reads a byte of the
// file: a few hundred milliseconds of every open, tab switch and reload. One
// worker is kept started instead. An open takes it, the document then owns
// it and ends it with itself, and the next one is started once a page has
// been drawn, so that compiling it never competes with the first page the
// reader waits for. The first is started once the first document has been
// drawn: an empty window, and its start, pay nothing. A window that opens
// with a file has started one with its page already (early-worker.js), which
// the first open takes. An idle worker holds some 18 MB.

// The name of an engine worker started ahead of its document: the engine
// then warms itself up while it waits (engine/worker/warm-up.js), and the
// first open it serves is drawn sooner (a tab switched back to: 380 -> 310
// ms). The worker a window opening with a file starts with its page is not
// named so: its document follows within a few hundred milliseconds, while
// the page is starting and the processor is busy, and its warm-up only
// moved that time from before the file was read to after it.
export const WORKER_AHEAD_NAME = "quellin-worker-ahead";

// A web worker on the engine's worker module `src`, started ahead.
export function startWorkerAhead(src, WorkerClass = globalThis.Worker) {
  return new WorkerClass(src, { type: "module", name: WORKER_AHEAD_NAME });
}

let createWorker = null;
let spare = null;
let refillWanted = false;

// After a page is drawn, the pages next to it usually follow at once.
const REFILL_DELAY_MS = 500;

// Keeps a spare started with `create()`, which returns a new engine worker:
// the first, and the next after each take, a moment after `bus` reports a
// page drawn. A web worker `started` ahead of the page (see `takeEarlyWorker`)
// is the first spare at once, wrapped with `create(started)`.
export function keepSpareWorker(create, bus, { delayMs = REFILL_DELAY_MS, started = null } = {}) {
  createWorker = create;
  refillWanted = !started;
  bus.on("pagerendered", () => {
    if (refillWanted) {
      refillWanted = false;
      setTimeout(startSpareWorker, delayMs);
    }
  });
  if (started) {
    startSpareWorker(started);
  }
}

// The web worker early-worker.js started for the file the window opens with,
// once: none when it was not started or failed to load.
export function takeEarlyWorker(scope = globalThis) {
  const early = scope.__quellinEarlyWorker;
  if (!early) {
    return null;
  }
  delete scope.__quellinEarlyWorker;
  if (early.failed) {
    early.worker.terminate();
    return null;
  }
  return early.worker;
}

function startSpareWorker(started = undefined) {
  if (spare || !createWorker) {
    started?.terminate();
    return;
  }
  let worker;
  try {
    worker = createWorker(started);
  } catch (err) {
    // The open then starts its own worker, as without a spare.
    started?.terminate();
    console.error("Quellin PDF: failed to start a worker ahead", err);
    return;
  }
  spare = worker;
  Promise.resolve(worker.promise).catch(() => {
    if (spare === worker) {
      spare = null;
      worker.destroy?.();
    }
  });
}

// Options that hand the spare to the next `getDocument`, or none. Either
// way another is wanted.
function takeSpareWorker() {
  const worker = spare;
  spare = null;
  refillWanted = true;
  return worker && !worker.destroyed ? { worker, ownWorker: true } : {};
}

// `app.open(source)` on the spare worker. The engine's loading task owns the
// worker from the moment the viewer creates it (it then names the task as
// `ownerTask`) and ends it with itself; an open that fails before that would
// leave the thread running for nobody, so it is ended here.
export async function openOnSpareWorker(app, source) {
  const handed = takeSpareWorker();
  try {
    return await app.open({ ...source, ...handed });
  } catch (err) {
    const { worker } = handed;
    if (worker && !worker.ownerTask && !worker.destroyed) {
      worker.destroy();
    }
    throw err;
  }
}

export function resetSpareWorkerForTests() {
  createWorker = null;
  spare = null;
  refillWanted = false;
}
