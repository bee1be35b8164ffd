// Access to the single pdf.js viewer instance. pdf.js publishes it as
// `window.PDFViewerApplication`; tests substitute a fake.

let fake = null;

export function viewerApp() {
  return fake ?? globalThis.window?.PDFViewerApplication ?? null;
}

// Resolves with the viewer once its components exist. Everything that touches
// the viewer waits for this, because the page script wires itself in while
// the viewer may still be initialising.
export async function whenViewerReady() {
  const app = viewerApp();
  if (!app) {
    throw new Error("the viewer is missing");
  }
  await app.initializedPromise;
  return app;
}

export function setViewerForTests(app) {
  fake = app;
}
