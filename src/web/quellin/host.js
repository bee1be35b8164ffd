// The one module that talks to the host. Every other page module goes through
// `host`, so unit tests can hand them a fake bridge with `setHostForTests`.
//
// The host injects `window.hostBridge` before any page script runs; it is read
// once, when this module is evaluated.

let bridge = globalThis.window?.hostBridge ?? null;

// The application version, filled in by `requestAppVersion` when the host
// answers; empty until then and when the host cannot tell.
export let appVersion = "";

function need() {
  if (!bridge) {
    throw new Error("the host bridge is missing");
  }
  return bridge;
}

export const host = {
  get available() {
    return bridge !== null;
  },
  call: (command, payload, options) => need().call(command, payload, options),
  subscribe: (event, handler) => need().subscribe(event, handler),
  fileUrl: (path) => need().fileUrl(path),
  // Whether the bridge reads whole files itself (through the host's byte
  // channel, falling back to the file scheme); without it the viewer fetches
  // the file-scheme URL.
  get readsFiles() {
    return typeof bridge?.readFile === "function";
  },
  readFile: (path) => need().readFile(path),
  // After a document is closed: a hint to the host, which never fails.
  releaseFreedMemory: () => {
    try {
      bridge?.releaseFreedMemory?.();
    } catch {
      // Only memory stays held.
    }
  },
  appVersion: () => need().appVersion(),
  userName: () => need().userName(),
  setTitle: (text) => need().setTitle(text),
  closeWindow: () => need().closeWindow(),
  destroyWindow: () => need().destroyWindow(),
  onCloseRequested: (handler) => need().onCloseRequested(handler),
  onFileDrop: (handler) => need().onFileDrop(handler),
  openFileDialog: (options) => need().openFileDialog(options),
  saveFileDialog: (options) => need().saveFileDialog(options),
  messageDialog: (text, options) => need().messageDialog(text, options),
  confirmDialog: (text, options) => need().confirmDialog(text, options),
  openInBrowser: (url) => need().openInBrowser(url),
  // The CSS page rule of the print about to start, so that the print dialog
  // starts on paper of that size.
  setPrintPageSize: (rule) => need().call("bridge/print_page_size", { rule: String(rule) }),
};

// Shorter names some callers use for the same operations.
host.listen = host.subscribe;
host.openDialog = host.openFileDialog;
host.saveDialog = host.saveFileDialog;

// Asks the host for the application version once. A failure leaves
// `appVersion` empty and is not reported: only the About box shows it.
export function requestAppVersion() {
  return Promise.resolve()
    .then(() => (typeof bridge?.appVersion === "function" ? bridge.appVersion() : ""))
    .then(
      (version) => {
        appVersion = typeof version === "string" ? version : "";
      },
      () => {
        appVersion = "";
      },
    );
}

export function setHostForTests(fake) {
  bridge = fake;
  appVersion = "";
}
