// The engine's worker thread for the next document, started ahead of its open.
// Starting a worker means loading and compiling the engine's worker module in
// a new thread, which takes longer than reading a typical file; started as
// soon as an open is known to come, it is ready by the time the bytes are.
// The loading task the worker is handed to owns it: closing that document
// ends the thread, as with a worker the engine starts itself (a document
// busy drawing a slow page then stops at once).

import { mark } from "./timing.js";

let next = null;

function engine() {
  return globalThis.pdfjsLib ?? null;
}

// Starts the worker for the next open, unless one is started already or the
// engine is not there yet (the open then starts its own, as before).
export function startWorker() {
  if (next && !next.destroyed) {
    return;
  }
  next = null;
  const pdfjs = engine();
  if (typeof pdfjs?.PDFWorker !== "function") {
    return;
  }
  try {
    const options = globalThis.PDFViewerApplicationOptions;
    if (!pdfjs.GlobalWorkerOptions.workerSrc) {
      pdfjs.GlobalWorkerOptions.workerSrc = options?.get("workerSrc") ?? "../build/pdf.worker.mjs";
    }
    next = new pdfjs.PDFWorker();
    mark("worker-started");
    next.promise.then(
      () => mark("worker-ready"),
      () => {},
    );
  } catch (err) {
    console.warn("Quellin PDF: the engine's worker could not be started early", err);
    next = null;
  }
}

// Options for the engine's open: the worker started for it, owned by the
// document from now on. Without one, the engine starts its own.
export function takeWorker() {
  const worker = next;
  next = null;
  return worker && !worker.destroyed ? { worker, ownWorker: true } : {};
}

export function resetEngineWorkerForTests() {
  next?.destroy?.();
  next = null;
}
