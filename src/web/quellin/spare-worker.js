// The engine's worker for the next document, started ahead of its open.
//
// Every document gets a worker thread of its own, and a new one must load
// and compile the engine's 2 MB worker module before it reads a byte of the
// file: a few hundred milliseconds of every open, tab switch and reload. One
// worker is kept started instead. An open takes it, the document then owns
// it and ends it with itself, and the next one is started once a page has
// been drawn, so that compiling it never competes with the first page the
// reader waits for. An idle worker holds some 16 MB.

let createWorker = null;
let spare = null;
let refillWanted = false;

// Starts the spare with `create()`, which returns a new engine worker.
export function keepSpareWorker(create) {
  createWorker = create;
  startSpareWorker();
}

// After each take, the next spare is started once `bus` reports a page drawn.
export function refillSpareWorkerOn(bus) {
  bus.on("pagerendered", () => {
    if (refillWanted) {
      refillWanted = false;
      // After the drawing that reported it, not inside it.
      setTimeout(startSpareWorker, 0);
    }
  });
}

function startSpareWorker() {
  if (spare || !createWorker) {
    return;
  }
  let worker;
  try {
    worker = createWorker();
  } catch (err) {
    // The open then starts its own worker, as without a spare.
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

// Options that hand the spare to the next `getDocument`, or none.
function takeSpareWorker() {
  const worker = spare;
  spare = null;
  if (!worker || worker.destroyed) {
    return {};
  }
  refillWanted = true;
  return { worker, ownWorker: true };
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
