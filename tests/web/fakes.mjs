// Fakes for the page modules' unit tests: a host bridge that records what the
// page asks of it, and a viewer whose opens can be held and released.
import { setHostForTests } from "../../src/web/quellin/host.js";
import { queueViewerOp, resetTabsForTests } from "../../src/web/quellin/tabs.js";
import { clearUnsavedMark } from "../../src/web/quellin/unsaved.js";
import { setViewerForTests } from "../../src/web/quellin/viewer.js";

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// `confirm` answers confirmation dialogs: a boolean, an Error to fail with,
// or a function of the text.
export function fakeHost({ confirm = true, openDialog = null, pending = [] } = {}) {
  const host = {
    titles: [],
    messages: [],
    confirms: [],
    subscriptions: new Map(),
    dropHandlers: [],
    closeHandlers: [],
    calls: [],
    dialogs: [],
    destroyed: 0,
    fileUrl: (path) => `quellin-file://localhost/${encodeURIComponent(path)}`,
    async setTitle(text) {
      host.titles.push(text);
    },
    async messageDialog(text, options) {
      host.messages.push({ text, ...options });
    },
    async confirmDialog(text, options) {
      host.confirms.push({ text, ...options });
      if (confirm instanceof Error) {
        throw confirm;
      }
      return typeof confirm === "function" ? confirm(text) : confirm;
    },
    async openFileDialog(options) {
      host.dialogs.push(options);
      if (openDialog instanceof Error) {
        throw openDialog;
      }
      return openDialog;
    },
    async subscribe(event, handler) {
      host.subscriptions.set(event, handler);
      return () => host.subscriptions.delete(event);
    },
    async onFileDrop(handler) {
      host.dropHandlers.push(handler);
      return () => {};
    },
    async onCloseRequested(handler) {
      host.closeHandlers.push(handler);
      return () => {};
    },
    async destroyWindow() {
      host.destroyed++;
    },
    async call(command) {
      host.calls.push(command);
      if (pending instanceof Error) {
        throw pending;
      }
      return pending;
    },
    async appVersion() {
      return "1.4.1";
    },
  };
  return host;
}

// A viewer that logs its opens and closes. With `hold`, each open waits until
// the test releases it through `viewer.pending`. `fail(url)` makes an open of
// that URL reject with the given error.
export function fakeViewer({ hold = false } = {}) {
  const viewer = {
    log: [],
    pending: [],
    failures: new Map(),
    structural: false,
    initializedPromise: Promise.resolve(),
    pdfDocument: null,
    pdfThumbnailViewer: { hasStructuralChanges: () => viewer.structural },
    documentFor(url) {
      return {
        url,
        annotationStorage: {
          resetModified() {
            viewer.log.push(`reset ${url}`);
            delete viewer._annotationStorageModified;
          },
        },
      };
    },
    async open({ url }) {
      viewer.log.push(`open ${url}`);
      viewer.pdfDocument = null;
      if (hold) {
        const gate = deferred();
        viewer.pending.push(gate);
        await gate.promise;
      }
      if (viewer.failures.has(url)) {
        throw viewer.failures.get(url);
      }
      viewer.pdfDocument = viewer.documentFor(url);
    },
    async close() {
      viewer.log.push("close");
      viewer.pdfDocument = null;
    },
    // Marks the loaded document as edited, as pdf.js does on an annotation change.
    edit() {
      viewer._annotationStorageModified = true;
    },
  };
  return viewer;
}

export const url = (path) => `quellin-file://localhost/${encodeURIComponent(path)}`;

// Fresh module state with the given fakes.
export function setup({ host = fakeHost(), viewer = fakeViewer() } = {}) {
  resetTabsForTests();
  clearUnsavedMark();
  setHostForTests(host);
  setViewerForTests(viewer);
  return { host, viewer };
}

// Resolves once every viewer operation queued so far has run.
export async function settle() {
  for (let i = 0; i < 5; i++) {
    await queueViewerOp(async () => {});
    await new Promise((resolve) => setImmediate(resolve));
  }
}
