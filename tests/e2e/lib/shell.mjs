// Page-side views of the shell for end-to-end tests: what the tab strip, the
// viewer and the empty state show, read from the running page.
import { execFileSync } from "node:child_process";
import { waitFor } from "../../lib/util.mjs";
import { dragPointer } from "./desktop.mjs";
import { buildFixture } from "./native.mjs";

export { buildFixture };

// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";

// The tab list, the active tab, the viewer's document and what the window shows.
export async function shellState(app) {
  const r = await app.evalPromise(`
    const t = (await import("${PAGE}")).tabs;
    const viewer = PDFViewerApplication;
    const page = viewer.pdfDocument ? viewer.pdfViewer.getPageView(0) : null;
    const empty = document.getElementById("quellinEmptyState");
    return {
      tabs: t.tabs.map((tab) => tab.name),
      active: t.activeTab()?.name ?? null,
      url: viewer.pdfDocument ? viewer.url : null,
      pages: viewer.pdfDocument ? viewer.pdfDocument.numPages : 0,
      // pdf.js's rendering state 3 is "finished".
      rendered: Boolean(page && page.renderingState === 3 && page.div.querySelector("canvas")),
      empty: Boolean(empty && !empty.classList.contains("hidden") && empty.offsetParent !== null),
      strip: [...document.querySelectorAll("#quellinTabBar [data-tab-id]")].map((el) => ({
        text: el.textContent,
        active: el.classList.contains("qn-active"),
      })),
    };`);
  if (r.error) {
    throw new Error(r.error);
  }
  return r.value;
}

// Waits until the active tab is `name` and its first page is drawn from its file.
export async function waitForRendered(app, name, { timeout = 30000 } = {}) {
  return waitFor(
    async () => {
      const s = await shellState(app);
      return s.active === name && s.rendered && s.url?.endsWith(encodeURIComponent(name))
        ? s
        : null;
    },
    { timeout, what: `${name} rendered` },
  );
}

// Records the texts of the confirmation and message dialogs the page asks for,
// while the real dialogs still show.
export async function spyOnDialogs(app) {
  const r = await app.evalPromise(`
    const { host } = (await import("${PAGE}")).host;
    if (!window.__dialogs) {
      window.__dialogs = [];
      for (const name of ["confirmDialog", "messageDialog"]) {
        const real = host[name];
        host[name] = (text, options) => {
          window.__dialogs.push({ kind: name, text, options });
          return real(text, options);
        };
      }
    }
    return true;`);
  if (r.error) {
    throw new Error(r.error);
  }
}

export const dialogsAsked = (app) => app.exec(`return window.__dialogs || []`);

// Runs a function of the page's tab module, e.g. to mark bookmark edits.
export async function withTabs(app, body) {
  const r = await app.evalPromise(`const t = (await import("${PAGE}")).tabs; ${body}`);
  if (r.error) {
    throw new Error(r.error);
  }
  return r.value;
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Draws a free highlight across the lower part of page 1, `y` pixels below
// the page's centre, as a person would with the highlight tool, and leaves
// the tool again. Resolves once the edit is in the annotation storage.
export async function drawHighlight(app, y = 150) {
  const edits = () => app.exec(`return PDFViewerApplication.pdfDocument.annotationStorage.size`);
  const before = await edits();
  // The editing tools are enabled once the first page has rendered.
  await waitFor(
    () => app.exec(`return document.getElementById("editorHighlightButton").disabled === false`),
    // A page with a heavy appearance stream takes a while to render.
    { timeout: 90000, what: "the highlight tool to be enabled" },
  );
  // The button toggles the tool: it is pressed only when the tool is not on yet.
  await app.exec(`if (PDFViewerApplication.pdfViewer.annotationEditorMode !== 9) {
      document.getElementById("editorHighlightButton").click();
    }
    return true`);
  await waitFor(
    () => app.exec(`return PDFViewerApplication.pdfViewer.annotationEditorMode !== 0`),
    { what: "the highlight tool" },
  );
  // The drag starts on page 1's text layer, which the tool reaches once the
  // page's editing layer is on; both come after the page is drawn.
  await waitFor(
    () =>
      app.exec(`const page = document.querySelector('.page[data-page-number="1"]');
        return Boolean(page?.querySelector(".textLayer .endOfContent") &&
          page.querySelector(".annotationEditorLayer:not(.nonEditing)"));`),
    { timeout: 90000, what: "page 1's text and editing layers" },
  );
  const page = await app.client.findElement("css selector", '.page[data-page-number="1"]');
  await dragPointer(app, page[ELEMENT], { x: -100, y }, [
    { x: 80, y: 10 },
    { x: 80, y: 10 },
  ]);
  await waitFor(async () => (await edits()) > before, {
    what: "the highlight in the annotation storage",
  });
  // Leave the tool, so the keyboard goes to the page again.
  // The button toggles the tool: it is pressed only when the tool is not on yet.
  await app.exec(`if (PDFViewerApplication.pdfViewer.annotationEditorMode !== 9) {
      document.getElementById("editorHighlightButton").click();
    }
    return true`);
}

// A close request as a window manager's close button sends it.
let closeRequestBin;
export function requestClose(windowId) {
  closeRequestBin ??= buildFixture("close_request", "x11");
  execFileSync(closeRequestBin, [windowId]);
}

// Waits until the viewer shows `file` and is drawing its page 1 (pdf.js's
// rendering state 1 is "running").
export function waitForFirstPageDrawing(app, file, { timeout = 60000 } = {}) {
  return waitFor(
    () =>
      app.exec(
        `const v = PDFViewerApplication;
         return Boolean(v.pdfDocument) && v.url === hostBridge.fileUrl(arguments[0]) &&
           v.pdfViewer.getPageView(0)?.renderingState === 1;`,
        file,
      ),
    { timeout, what: `page 1 of ${file} drawing` },
  );
}

// A save_pdf call through the page's bridge: `body` is a Buffer, sent as
// bytes, or any other value, sent as JSON. Resolves with `{ value }` or
// `{ error }` as the page saw it.
export function saveThroughBridge(app, body, headers) {
  return app.evalPromise(
    `const [b64, json, headers] = args;
     const payload = b64 === null ? json : Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
     return hostBridge.call("save_pdf", payload, { headers });`,
    Buffer.isBuffer(body) ? body.toString("base64") : null,
    Buffer.isBuffer(body) ? null : body,
    headers,
  );
}

// The header that names a save's target.
export const pathHeader = (file) => ({ "x-save-path": encodeURIComponent(file) });
