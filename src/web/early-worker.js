/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The engine's worker for the file a window opens with, started before anything else of the page.
//
// A worker loads and compiles the engine's worker module before it reads a byte of a document,
// and the web view feeds it that module only while the page's main thread has time between tasks.
// Started here, the module comes in while the page's own modules are still being fetched, and is
// compiled on the worker's thread while the viewer starts; started with the open, it would cost
// the first page some two hundred milliseconds. The host says whether the window opens with
// files; an empty window starts none. The page script hands this worker to the first open.
(function () {
  "use strict";
  if (!window.__quellinOpensWithFiles || typeof Worker !== "function") {
    return;
  }
  try {
    const worker = new Worker("../build/pdf.worker.mjs", { type: "module" });
    const started = { worker, failed: false };
    // An error before the page script takes the worker would reach nobody.
    worker.addEventListener("error", () => (started.failed = true), { once: true });
    Object.defineProperty(window, "__quellinEarlyWorker", { value: started, configurable: true });
  } catch (err) {
    // The first open starts its own worker.
    console.error("Quellin PDF: failed to start a worker ahead", err);
  }
})();
