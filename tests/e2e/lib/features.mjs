// Helpers for the end-to-end tests of the bookmark editor, the Pages panel
// menu and Sanitize: opening files through the tab manager, reading the
// Bookmarks panel as the page shows it, and checking written files with
// qpdf and mutool.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { tryXdotool, waitFor } from "../../lib/app.mjs";

export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";

export function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: "utf8" });
  assert.equal(r.status, 0, `${cmd} ${args.join(" ")}:\n${r.stdout}${r.stderr}`);
  return r.stdout;
}

export const qpdfCheck = (file) => run("qpdf", ["--check", file]);

export const pageCount = (file) => Number(run("qpdf", ["--show-npages", file]).trim());

// The file's outline as mutool shows it: one line per item, "  " per level,
// the title and the page it leads to ("B1 p2").
export function mutoolOutline(file) {
  return run("mutool", ["show", file, "outline"])
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const fields = line.split("\t");
      const titleAt = fields.findIndex((f, i) => i > 0 && f.startsWith('"'));
      const page = /#page=(\d+)/.exec(fields.at(-1))?.[1] ?? "-";
      return `${"  ".repeat(titleAt - 1)}${fields[titleAt].slice(1, -1)} p${page}`;
    });
}

// Runs `body` in the page with the named quellin modules imported as `m`.
export async function inPage(app, body, ...args) {
  const r = await app.evalPromise(
    `const m = {
       tabs: (await import("${PAGE}")).tabs,
       bookmarks: (await import("${PAGE}")).bookmarks,
     };
     ${body}`,
    ...args,
  );
  if (r.error) {
    throw new Error(r.error);
  }
  return r.value;
}

// Marks the viewer's current document object, so a reload shows as a new
// object without the mark.
export const markDocument = (app, mark = "old") =>
  app.exec(
    `if (PDFViewerApplication.pdfDocument) { PDFViewerApplication.pdfDocument.__e2eMark = arguments[0]; } return true`,
    mark,
  );

// Waits until the viewer shows `file` from a fresh load (no mark) with its
// pages laid out.
export function waitLoaded(app, file, { timeout = 30000 } = {}) {
  return waitFor(
    () =>
      app.exec(
        `const v = PDFViewerApplication, d = v.pdfDocument;
         return Boolean(d) && d.__e2eMark === undefined && v.url === hostBridge.fileUrl(arguments[0]) &&
           v.pdfViewer.pagesCount > 0;`,
        file,
      ),
    { timeout, what: `${file} to load` },
  );
}

// Opens files through the tab manager, as every source of documents does,
// and waits for the last one.
export async function openFiles(app, files) {
  await markDocument(app);
  await inPage(app, `m.tabs.openPaths(arguments[0]); return true;`, files);
  await waitLoaded(app, files.at(-1));
}

// Goes to a page and waits until the view's location is on it.
// The page is asked for again while the view is elsewhere: a request made
// before the viewer has laid out a document just loaded can be lost.
export async function goToPage(app, n) {
  await waitFor(
    () =>
      app.exec(
        `const app = PDFViewerApplication;
        if (app.pdfViewer._location?.pageNumber === arguments[0]) { return true; }
        app.page = arguments[0];
        return false;`,
        n,
      ),
    { what: `page ${n}` },
  );
}

// The Bookmarks panel as shown: the ids of the rows above the outline, the
// outline rows (title or the rename field's value, the controls' labels,
// children) and whether the rename field has the focus.
export function outlinePanel(app) {
  return app.exec(`
    const view = document.getElementById("outlinesView");
    const kids = (el, cls) => [...el.children].filter((c) => c.classList.contains(cls));
    const rows = (el) => kids(el, "treeItem").map((row) => {
      const link = [...row.children].find((c) => c.tagName === "A");
      const input = [...row.children].find((c) => c.tagName === "INPUT");
      const controls = kids(row, "qn-bm-controls")[0];
      const list = kids(row, "treeItems")[0];
      return {
        title: input ? null : link?.textContent ?? null,
        editing: input ? input.value : null,
        linked: Boolean(link?.getAttribute("href")) && link.getAttribute("href") !== "#",
        controls: controls ? [...controls.children].map((b) => b.getAttribute("aria-label")) : [],
        children: list ? rows(list) : [],
      };
    });
    return {
      above: [...view.children].filter((c) => c.id).map((c) => c.id),
      rows: rows(view),
      renameFocused: document.activeElement?.classList.contains("qn-bm-input") ?? false,
      shown: PDFViewerApplication.viewsManager.visibleView === 2,
    };`);
}

// The titles of the panel's rows, "  " per level.
export function rowTitles(rows, depth = 0) {
  return rows.flatMap((r) => [
    `${"  ".repeat(depth)}${r.title ?? `[${r.editing}]`}`,
    ...rowTitles(r.children, depth + 1),
  ]);
}

// The unsaved-bookmarks marks of the active tab: the tab strip's dot, the
// window title, the edit set handed to the engine.
export async function bookmarkMarks(app) {
  const page = await app.exec(`
    const tab = document.querySelector("#quellinTabBar .qn-tab.qn-active");
    return { dot: tab?.classList.contains("qn-dirty") ?? null, saveOptions: window.quellinBookmarks.saveOptions() };`);
  return { ...page, starred: app.title().startsWith("* ") };
}

export function otherWindows(app) {
  return tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
    .split("\n")
    .filter((id) => id && id !== app.windowId);
}

export async function waitDialogGone(app, dialog) {
  await waitFor(() => !otherWindows(app).includes(dialog), { what: "the dialog to close" });
}

// Records the options of every Save dialog the page asks for, while the real
// dialog still shows.
export async function spyOnSaveDialogs(app) {
  const r = await app.evalPromise(`
    const { host } = (await import("${PAGE}")).host;
    if (!window.__saveDialogs) {
      const real = host.saveFileDialog;
      window.__saveDialogs = [];
      host.saveFileDialog = (options) => {
        window.__saveDialogs.push(options);
        return real(options);
      };
    }
    return true;`);
  assert.deepEqual(r, { value: true });
}

export const lastSaveDialog = (app) =>
  app.exec(`return (window.__saveDialogs || []).at(-1) ?? null`);

// Hides the toast and clears its text, so the next one shows as new.
export const resetToast = (app) =>
  app.exec(`const t = document.getElementById("quellinToast");
    if (t) { t.classList.remove("qn-show"); t.textContent = ""; } return true`);

export const waitToast = (app, text) =>
  waitFor(
    () =>
      app
        .exec(`return document.getElementById("quellinToast")?.textContent ?? ""`)
        .then((t) => t === text),
    {
      what: `the toast "${text}"`,
    },
  );

// A real mouse click with the given button at a point of the page's
// viewport, through the X server.
export async function clickAt(app, x, y, button = 1) {
  const { X, Y } = app.geometry();
  // The web view fills the window; the viewport's origin is its top-left.
  tryXdotool("mousemove", "--sync", String(X + Math.round(x)), String(Y + Math.round(y)));
  tryXdotool("click", String(button));
}

export async function elementCentre(app, selector) {
  const r = await app.exec(
    `const el = document.querySelector(arguments[0]); if (!el) { return null; }
     el.scrollIntoView({ block: "nearest" });
     const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`,
    selector,
  );
  assert.ok(r, `no element ${selector}`);
  return r;
}

// Makes `folder` read-only for the app and returns a function that undoes it,
// or null when that cannot be done. For root, whom permission bits do not
// stop, the folder becomes a read-only bind mount of itself.
export function makeReadOnly(folder) {
  if (process.getuid() !== 0) {
    fs.chmodSync(folder, 0o555);
    return () => fs.chmodSync(folder, 0o755);
  }
  const bind = spawnSync("mount", ["--bind", folder, folder]);
  if (bind.status !== 0) {
    return null;
  }
  const ro = spawnSync("mount", ["-o", "remount,ro,bind", folder]);
  if (ro.status !== 0) {
    spawnSync("umount", [folder]);
    return null;
  }
  return () => spawnSync("umount", [folder]);
}
