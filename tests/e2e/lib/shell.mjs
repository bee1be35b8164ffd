// Page-side views of the shell for end-to-end tests: what the tab strip, the
// viewer and the empty state show, read from the running page.
import { waitFor } from "../../lib/util.mjs";

const MODULES = "quellin://localhost/web/quellin/";

// The tab list, the active tab, the viewer's document and what the window shows.
export async function shellState(app) {
  const r = await app.evalPromise(`
    const t = await import("${MODULES}tabs.js");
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
    const { host } = await import("${MODULES}host.js");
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
  const r = await app.evalPromise(`const t = await import("${MODULES}tabs.js"); ${body}`);
  if (r.error) {
    throw new Error(r.error);
  }
  return r.value;
}
