// The whole road by keyboard alone: real key events (xdotool) into the window,
// no pointer. WebDriver only reads what the page shows; a screenshot of every
// step goes to $QUELLIN_SCREENSHOTS (or a temporary folder) for a person to
// look at.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { App, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import { simplePdf } from "../lib/fixtures.mjs";
import { markDocument, waitLoaded } from "./lib/features.mjs";
import { shellState, waitForRendered } from "./lib/shell.mjs";

// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";

// What holds focus, and whether it shows: the element matches :focus-visible
// and it, or the tab it names, draws a ring.
const FOCUS_SCRIPT = `
  const e = document.activeElement;
  const ringHolder = e.classList.contains("qn-tab-name") ? e.parentElement : e;
  const style = getComputedStyle(ringHolder);
  return {
    tag: e.tagName,
    id: e.id,
    className: typeof e.className === "string" ? e.className : "",
    name: (e.getAttribute("aria-label") || e.querySelector(".qn-menu-label")?.textContent || e.textContent || "").trim().slice(0, 60),
    visible: e !== document.body && e.matches(":focus-visible"),
    ring: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0,
  };`;

describe("keyboard only", () => {
  let app;
  let dir;
  let shots;
  let step = 0;

  const focus = () => app.exec(FOCUS_SCRIPT);
  const press = async (...keys) => {
    for (const key of keys) {
      xdotool("key", "--clearmodifiers", key);
      await sleep(250);
    }
  };
  const typeText = (text) => xdotool("type", "--delay", "20", text);
  // Screenshot of the step, and the focus at that moment, which must show.
  async function shot(name, { ring = true } = {}) {
    step += 1;
    const file = path.join(shots, `${String(step).padStart(2, "0")}-${name}.png`);
    // What the keys changed is painted before the picture is taken.
    await app.execAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 200)));`,
    );
    await app.screenshot(file);
    const now = await focus();
    assert.ok(now.visible, `${name}: focus is not visible on ${JSON.stringify(now)}`);
    if (ring) {
      assert.ok(now.ring, `${name}: no focus ring on ${JSON.stringify(now)}`);
    }
    return now;
  }
  // Presses Tab until the focused element is what `wanted` says.
  async function tabTo(wanted, what) {
    for (let i = 0; i < 25; i += 1) {
      if (
        await app.exec(
          `const e = document.activeElement; return Boolean(e && e.matches(${JSON.stringify(wanted)}))`,
        )
      ) {
        return;
      }
      await press("Tab");
    }
    throw new Error(`Tab never reached ${what}: ${JSON.stringify(await focus())}`);
  }
  async function openFromDialog(file) {
    xdotool("windowfocus", "--sync", app.windowId);
    await press("ctrl+o");
    const dialog = await app.waitForDialog("Open");
    xdotool("windowfocus", "--sync", dialog);
    await press("ctrl+l");
    typeText(file);
    await sleep(300);
    await press("Return");
    await waitForRendered(app, path.basename(file), { timeout: 60000 });
    xdotool("windowfocus", "--sync", app.windowId);
  }
  const tabs = () =>
    app.evalPromise(`const t = (await import("${PAGE}")).tabs;
      return t.tabs.map((tab) => ({ name: tab.name, bookmarks: tab.bookmarks.map((b) => b.title), dirty: tab.bookmarksDirty }));`);

  before(async () => {
    dir = tempDir("quellin-keys-");
    shots = process.env.QUELLIN_SCREENSHOTS || tempDir("quellin-keys-shots-");
    fs.mkdirSync(shots, { recursive: true });
    fs.writeFileSync(path.join(dir, "report.pdf"), simplePdf(3));
    fs.writeFileSync(path.join(dir, "notes.pdf"), simplePdf(1));
    app = await App.start();
    console.log(`# screenshots: ${shots}`);
  });
  after(async () => {
    await app?.quit();
  });

  it("opens two files from the Open dialog", { timeout: 180000 }, async () => {
    await openFromDialog(path.join(dir, "report.pdf"));
    await openFromDialog(path.join(dir, "notes.pdf"));
    assert.deepEqual((await shellState(app)).tabs, ["report.pdf", "notes.pdf"]);
    await shot("opened", { ring: false });
  });

  it("walks the menu bar and switches tabs in the tab strip", { timeout: 120000 }, async () => {
    await press("F10");
    assert.equal(
      await app.exec(
        `return document.querySelector(".qn-menu.qn-open .qn-menu-btn")?.textContent ?? null`,
      ),
      "File",
    );
    assert.equal((await shot("file-menu")).name, "Open…");
    await press("Right");
    assert.equal((await shot("tools-menu")).name, "Presentation Mode");
    await press("Escape");
    assert.equal((await shot("menu-closed")).name, "Tools");
    await press("Left", "Tab");
    assert.equal((await shot("tab-strip")).name, "notes.pdf");
    await press("Left");
    assert.equal((await shot("other-tab")).name, "report.pdf");
    await press("Return");
    await waitForRendered(app, "report.pdf", { timeout: 60000 });
    await shot("switched", { ring: false });
  });

  it("adds a bookmark and renames it", { timeout: 120000 }, async () => {
    await press("ctrl+b");
    await waitFor(
      () => app.exec(`return document.activeElement?.classList.contains("qn-bm-input")`),
      {
        what: "the rename field",
      },
    );
    await press("ctrl+a");
    typeText("Chapter One");
    await shot("renaming", { ring: false });
    await press("Return");
    await waitFor(async () => (await tabs()).value[0].bookmarks[0] === "Chapter One", {
      what: "the renamed bookmark",
    });
    await shot("renamed");
    await markDocument(app, "before the save");
    await press("ctrl+s");
    await waitFor(async () => !(await tabs()).value[0].dirty, { timeout: 30000, what: "the save" });
    // The saved file is shown again; the next test starts after that reload,
    // which gives the pages the focus.
    await waitLoaded(app, path.join(dir, "report.pdf"), { timeout: 60000 });
    await waitForRendered(app, "report.pdf", { timeout: 60000 });
    const outline = execFileSync("mutool", ["show", path.join(dir, "report.pdf"), "outline"], {
      encoding: "utf8",
    });
    assert.match(outline, /Chapter One/);
  });

  it("deletes page 2 from the Pages menu and saves", { timeout: 180000 }, async () => {
    // To the sidebar's view selector, and from there to the Pages view.
    await press("F10", "Escape");
    await tabTo("#viewsManagerSelectorButton", "the sidebar's view selector");
    await press("Return");
    for (let i = 0; i < 4; i += 1) {
      if ((await focus()).id === "thumbnailsViewMenu") {
        break;
      }
      await press("Up");
    }
    await press("Return");
    // The walk starts once the view shows the thumbnail: Tab does not wait
    // for it and would go on into the pages.
    await waitFor(
      () =>
        app.exec(`const t = document.querySelector('.thumbnailImageContainer[page-number="1"]');
          return Boolean(t && t.getClientRects().length > 0);`),
      { what: "the first page's thumbnail in the Pages view" },
    );
    await tabTo('.thumbnailImageContainer[page-number="1"]', "the first page's thumbnail");
    await press("Down");
    assert.equal(await app.exec(`return document.activeElement.getAttribute("page-number")`), "2");
    await press("shift+F10");
    assert.equal((await shot("page-menu")).name, "Delete");
    assert.deepEqual(
      await app.exec(
        `return [...document.querySelectorAll("#thumbnailsView input")].map((box) => box.checked)`,
      ),
      [false, true, false],
    );
    await press("Return");
    await waitFor(() => app.exec(`return PDFViewerApplication.pdfViewer.pagesCount === 2`), {
      what: "page 2 to go",
    });
    const after = await shot("page-deleted", { ring: false });
    assert.notEqual(after.tag, "BODY");
    await press("ctrl+s");
    await waitFor(
      () =>
        execFileSync("qpdf", ["--show-npages", path.join(dir, "report.pdf")], {
          encoding: "utf8",
        }).trim() === "2",
      { timeout: 60000, what: "the saved file to have two pages" },
    );
  });

  it(
    "opens About from the menu bar and closes it, focus back where it was",
    { timeout: 120000 },
    async () => {
      await tabTo("#viewerContainer", "the document");
      await press("F10", "Right", "Right");
      assert.equal((await shot("about-menu")).name, "About Quellin PDF");
      await press("Return");
      await waitFor(
        () => app.exec(`return document.getElementById("qnAboutDialog")?.open === true`),
        {
          what: "the About dialog",
        },
      );
      const inside = await shot("about-dialog");
      assert.equal(inside.name, "Close");
      await press("Escape");
      await waitFor(
        () => app.exec(`return document.getElementById("qnAboutDialog").open === false`),
        {
          what: "the dialog to close",
        },
      );
      assert.equal((await shot("about-closed")).id, "viewerContainer");
    },
  );

  it(
    "zooms the document, not the chrome, with Ctrl+plus and Ctrl+minus",
    { timeout: 60000 },
    async () => {
      const measure = () =>
        app.exec(
          `return [PDFViewerApplication.pdfViewer.currentScale, innerWidth, document.getElementById("quellinMenuBar").getBoundingClientRect().height]`,
        );
      const [scale, width, strip] = await measure();
      await press("ctrl+plus");
      await waitFor(async () => (await measure())[0] > scale, { what: "a larger scale" });
      await press("ctrl+minus", "ctrl+minus");
      await waitFor(async () => (await measure())[0] < scale, { what: "a smaller scale" });
      const [, widthAfter, stripAfter] = await measure();
      assert.deepEqual([widthAfter, stripAfter], [width, strip]);
    },
  );
});
