// Quellin PDF page script: the entry module that turns the stock pdf.js viewer
// into the application. It runs after pdf.js's display layer and before the
// viewer module (see viewer.html), so its `webviewerloaded` listener is in
// place when the viewer fires that event during its own evaluation.

// The host injects the bridge before any page script runs. Without it the page
// cannot open or save anything, so the script stops here rather than run half
// wired.
// eslint-disable-next-line no-restricted-syntax -- until the host module takes this over
const hostBridge = window.hostBridge;
if (!hostBridge) {
  throw new Error("Quellin PDF: the host bridge is missing");
}

const isMac = navigator.platform.startsWith("Mac");

// Engine options, applied in `webviewerloaded`: the last moment before the
// viewer reads them.
const ENGINE_OPTIONS = [
  // Documents come only from the tab manager; the viewer opens nothing itself.
  ["defaultUrl", ""],
  // JavaScript embedded in PDF files never runs, and the scripting sandbox
  // is never loaded (it is not even shipped).
  ["enableScripting", false],
  ["printResolution", 300],
  // Page editing in the Pages panel. Its sibling `enableMerge` stays off: the
  // add-file button uses an HTML file picker, which yields no file-system
  // path, and every document here is a native path.
  ["enableSplitMerge", true],
  // The generic viewer build ships the signature tool switched off; the
  // application offers signing, so it is switched on.
  ["enableSignatureEditor", true],
];

document.addEventListener("webviewerloaded", () => {
  const options = window.PDFViewerApplicationOptions;
  for (const [name, value] of ENGINE_OPTIONS) {
    options.set(name, value);
  }
});

// Wires the application into the page once the markup exists. The viewer may
// still be initialising here; every step that touches it waits for
// `PDFViewerApplication.initializedPromise`.
function onDomReady() {}

window.addEventListener("DOMContentLoaded", onDomReady);

export { hostBridge, isMac };
