// Reading features in the real app: Find All against the find bar's own
// counts, going to a listed match, a long document that stays responsive
// while its matches arrive, the search over every open tab, link previews
// with the way back, and Dark Pages kept over a restart with photographs
// untouched.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, BUILD_DIR, tempDir, waitFor } from "../lib/app.mjs";
import { ELEMENT, goToPage, openFiles, waitLoaded } from "./lib/features.mjs";
import { CITED_TEXT, PHOTO_BOX, bookPdf, decodePng, photoPdf } from "./lib/reading.mjs";

const SHOTS = path.join(BUILD_DIR, "screenshots", "reading");
// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";
const RARE_WORD = "zanzibarite";

// Makes the page's Find All state readable by plain (synchronous) scripts.
async function exposeFindAll(app) {
  const r = await app.evalPromise(
    `const f = (await import("${PAGE}")).findAll; window.__findAll = f; return true;`,
  );
  assert.deepEqual(r, { value: true });
}

const findAllState = (app, limit = 50) =>
  app.exec(`return window.__findAll.findAllState(arguments[0])`, limit);

// Types a query into the find bar and sets its options, as a person would:
// the field's input event and clicks on the boxes that must change.
function findBarSearch(
  app,
  { query, caseSensitive = false, entireWord = false, diacritics = false },
) {
  return app.exec(
    `const [query, wanted] = arguments;
     const app = PDFViewerApplication;
     if (!app.findBar.opened) { app.findBar.open(); }
     for (const [id, on] of Object.entries(wanted)) {
       const box = document.getElementById(id);
       if (box.checked !== on) { box.click(); }
     }
     const field = document.getElementById("findInput");
     field.value = query;
     field.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    query,
    { findMatchCase: caseSensitive, findEntireWord: entireWord, findMatchDiacritics: diacritics },
  );
}

// The find bar's own total once its controller has matched every page.
async function findBarTotal(app, query) {
  return waitFor(
    () =>
      app.exec(
        `const fc = PDFViewerApplication.findController;
         const pages = PDFViewerApplication.pagesCount;
         if (fc.state?.query !== arguments[0] || fc._findTimeout || fc._dirtyMatch) { return null; }
         const done = fc.pageMatches.filter(Array.isArray).length === pages;
         return done ? { total: fc._matchesCountTotal } : null;`,
        query,
      ),
    { timeout: 180000, what: `the find bar's count for "${query}"` },
  );
}

async function findAllDone(app, query, timeout = 180000) {
  return waitFor(
    async () => {
      const s = await findAllState(app, 200);
      return s.query === query && s.done && !s.heading.startsWith("Searching") ? s : null;
    },
    { timeout, what: `Find All's list for "${query}"` },
  );
}

async function pointerTo(app, elementId, x = 0, y = 0) {
  await app.client.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: elementId ? { [ELEMENT]: elementId } : "viewport", x, y },
      ],
    },
  ]);
  await app.client.releaseActions();
}

async function clickElement(app, selector) {
  const el = await app.client.findElement("css selector", selector);
  await app.client.elementClick(el[ELEMENT]);
}

describe("Find All and link previews", () => {
  let app;
  let dir;
  const files = {};

  before(async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    dir = tempDir("quellin-reading-");
    const write = (name, bytes) => {
      files[name] = path.join(dir, `${name}.pdf`);
      fs.writeFileSync(files[name], bytes);
    };
    write("thesis", bookPdf({ pages: 40, seed: 7 }));
    write("notes", bookPdf({ pages: 12, seed: 11, extra: { page: 5, word: RARE_WORD } }));
    write("letters", bookPdf({ pages: 8, seed: 13 }));
    write("long", bookPdf({ pages: 1000, seed: 17, chapterEvery: 100 }));
    app = await App.start({ args: [files.notes, files.letters, files.thesis] });
    await waitLoaded(app, files.thesis);
    await exposeFindAll(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "lists as many matches as the find bar counts, for each query and option",
    { timeout: 900000 },
    async () => {
      // Ctrl+Shift+F opens the view; with an empty find field it asks for a query.
      app.key(app.windowId, "ctrl+shift+f");
      await waitFor(() => app.exec(`return window.__findAll.findAllShown()`), {
        what: "the Find All view",
      });
      assert.match((await findAllState(app)).heading, /Type in the find bar/);
      const cases = [
        { query: "data" },
        { query: "data", caseSensitive: true },
        { query: "data", entireWord: true },
        { query: "Data", caseSensitive: true, entireWord: true },
        { query: "cafe" },
        { query: "cafe", diacritics: true },
        { query: "café", diacritics: true },
        { query: "naive" },
        { query: "analysis of" },
        { query: "resume", entireWord: true },
        { query: "no such words" },
      ];
      const table = [];
      for (const search of cases) {
        await findBarSearch(app, search);
        const bar = await findBarTotal(app, search.query);
        const list = await findAllDone(app, search.query);
        table.push(`${JSON.stringify(search)}: find bar ${bar.total}, Find All ${list.count}`);
        assert.equal(list.count, bar.total, JSON.stringify(search));
        if (bar.total > 0) {
          // pdf.js writes counts above 1,000 as "More than 1,000 matches".
          // The find bar writes its count through its translations, a moment later.
          const shown = bar.total > 1000 ? /More than/ : new RegExp(`of ${bar.total} match`);
          await waitFor(
            async () =>
              shown.test(
                (await app.exec(`return document.getElementById("findResultsCount").textContent`))
                  // Fluent sets numbers apart with Unicode isolation marks.
                  .replace(/[\u2068\u2069]/g, ""),
              ),
            { what: `the find bar's count of ${bar.total}` },
          );
          const count = `${bar.total.toLocaleString("en-US")} match`;
          assert.ok(list.heading.startsWith(count), list.heading);
          assert.equal(list.listed, bar.total, "every match has its row");
        } else {
          assert.equal(list.heading, "0 matches");
        }
      }
      console.log(table.join("\n"));
      // The options really change the result.
      const counts = table.map((line) => Number(/Find All (\d+)/.exec(line)[1]));
      assert.ok(
        counts[0] > counts[1] && counts[0] > counts[2],
        "case and whole words narrow the list",
      );
      assert.ok(counts[4] > counts[5], "matching diacritics narrows the list");
    },
  );

  it("goes to the fifth listed match and highlights it", { timeout: 120000 }, async () => {
    await findBarSearch(app, { query: "metadata" });
    const list = await findAllDone(app, "metadata");
    const fifth = list.rows.filter((r) => r.kind === "match")[4];
    assert.ok(fifth, "at least five matches");
    await goToPage(app, 1);
    await clickElement(app, `#qnFindAllView .qn-findall-row[data-index="4"]`);
    const shown = await waitFor(
      () =>
        app.exec(
          `const fc = PDFViewerApplication.findController;
           const page = document.querySelector('.page[data-page-number="' + arguments[0] + '"]');
           const selected = page?.querySelector(".textLayer .highlight.selected");
           return fc.selected.pageIdx === arguments[0] - 1 && selected
             ? { match: fc.selected.matchIdx, text: selected.textContent, inSight: (() => {
                   const box = selected.getBoundingClientRect();
                   const view = document.getElementById("viewerContainer").getBoundingClientRect();
                   return box.top >= view.top && box.bottom <= view.bottom; })(),
                 row: document.querySelector("#qnFindAllView .qn-findall-row.selected")?.dataset.index }
             : null;`,
          fifth.page,
        ),
      { timeout: 30000, what: "the fifth match highlighted on its page" },
    );
    assert.equal(shown.match, fifth.match);
    assert.ok(shown.inSight, "the highlighted match is in sight");
    assert.match(shown.text, /metadata/i);
    await app.screenshot(path.join(SHOTS, "find-all-fifth.png"));
    // Arrow keys move through the list; Enter goes to the chosen match.
    app.key(app.windowId, "Down");
    await waitFor(
      () =>
        app.exec(
          `return document.querySelector("#qnFindAllView .qn-findall-row.selected")?.dataset.index`,
        ),
      { what: "the selection to move" },
    ).then((index) => assert.notEqual(index, shown.row));
    const sixth = list.rows.filter((r) => r.kind === "match")[5];
    app.key(app.windowId, "Return");
    await waitFor(
      () =>
        app.exec(
          `const s = PDFViewerApplication.findController.selected;
           return s.pageIdx === arguments[0] - 1 && s.matchIdx === arguments[1];`,
          sixth.page,
          sixth.match,
        ),
      { what: "the sixth match selected" },
    );
  });

  it(
    "searches every open tab, names a tab it cannot read, and goes to a match in another tab",
    { timeout: 180000 },
    async () => {
      // A fourth tab whose file is gone by the time of the search.
      const gone = path.join(dir, "gone.pdf");
      fs.writeFileSync(gone, bookPdf({ pages: 2, seed: 3 }));
      await openFiles(app, [gone]);
      await openFiles(app, [files.thesis]);
      fs.rmSync(gone);
      await clickElement(app, '#qnFindAllView input[value="all"]');
      await findBarSearch(app, { query: RARE_WORD });
      const list = await findAllDone(app, RARE_WORD);
      const groups = list.rows.filter((r) => r.kind === "group").map((g) => [g.name, g.count]);
      assert.deepEqual(groups, [
        ["thesis.pdf", 0],
        ["notes.pdf", 1],
        ["letters.pdf", 0],
        ["gone.pdf", 0],
      ]);
      const error = list.rows.find((r) => r.kind === "error");
      assert.match(error.reason, /could not be read: the file may have been moved/i);
      assert.equal(list.count, 1);
      assert.match(list.heading, /^1 match in 4 documents/);
      const loaded = await app.exec(`return PDFViewerApplication.url`);
      assert.match(
        loaded,
        /thesis\.pdf$/,
        "the viewer kept its document while the others were searched",
      );
      await app.screenshot(path.join(SHOTS, "find-all-tabs.png"));

      await clickElement(app, "#qnFindAllView .qn-findall-row");
      await waitLoaded(app, files.notes);
      await waitFor(
        () =>
          app.exec(
            `const fc = PDFViewerApplication.findController;
           return fc.selected.pageIdx === 5 && PDFViewerApplication.page === 6 &&
             Boolean(document.querySelector('.page[data-page-number="6"] .textLayer .highlight.selected'));`,
          ),
        { timeout: 30000, what: "the match in notes.pdf highlighted" },
      );
      await app.screenshot(path.join(SHOTS, "find-all-tab-switched.png"));
      await clickElement(app, '#qnFindAllView input[value="document"]');
    },
  );

  it(
    "keeps answering while the matches of a 1,000-page document arrive",
    { timeout: 300000 },
    async () => {
      await openFiles(app, [files.long]);
      await findBarSearch(app, { query: "metadata" });
      // Scripts run in the page while the list fills; their round trips are
      // measured for a minute or until the list is complete, then the search
      // is left. The machine's load decides the figures, so they are reported,
      // not asserted.
      const start = Date.now();
      const pings = [];
      const seen = [];
      let firstResults = null;
      let state;
      while (Date.now() - start < 60000) {
        const t0 = Date.now();
        state = await findAllState(app, 0);
        pings.push(Date.now() - t0);
        if (state.query === "metadata" && state.count > 0) {
          firstResults ??= Date.now() - start;
          seen.push(state.count);
        }
        if (state.query === "metadata" && state.done) {
          break;
        }
        await new Promise((r) => setTimeout(r, 200));
      }
      const sorted = [...pings].sort((a, b) => a - b);
      console.log(
        `1,000 pages: first results seen ${firstResults} ms after the query was typed (the find bar waits 250 ms); ` +
          `${state.count} matches ${state.done ? "complete" : "so far"} after ${Date.now() - start} ms; ` +
          `${pings.length} scripts answered, median ${sorted[Math.floor(sorted.length / 2)]} ms, ` +
          `90th percentile ${sorted[Math.floor(sorted.length * 0.9)]} ms, slowest ${sorted.at(-1)} ms`,
      );
      assert.ok(firstResults !== null, "matches arrived");
      assert.ok(new Set(seen).size > 2, "the list grew while the window answered");
      await app.exec(`window.__findAll.hideFindAll(); return true`);
    },
  );

  it(
    "previews a citation's target, hides on leaving and on Escape, and Alt+Left returns",
    { timeout: 120000 },
    async () => {
      await app.exec(`PDFViewerApplication.findBar.close(); return true`);
      await openFiles(app, [files.thesis]);
      await goToPage(app, 2);
      const anchorSelector = '.page[data-page-number="2"] .annotationLayer .linkAnnotation > a';
      const anchor = await waitFor(
        async () => {
          const found = await app.client.findElements("css selector", anchorSelector);
          return found.length ? found[0][ELEMENT] : null;
        },
        { what: "the citation link" },
      );
      const preview = () =>
        app.exec(
          `const p = document.getElementById("qnLinkPreview");
         if (!p || p.hidden) { return null; }
         const c = p.querySelector("canvas");
         let ink = 0;
         if (c) {
           const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
           for (let i = 0; i < d.length; i += 4) { if (d[i] < 100) { ink++; } }
         }
         const r = p.getBoundingClientRect();
         return { caption: p.querySelector(".qn-link-preview-caption")?.textContent, ink, width: r.width, height: r.height };`,
        );
      await pointerTo(app, anchor, 2, 0);
      const shown = await waitFor(preview, { what: "the link preview" });
      assert.equal(shown.caption, "Page 40");
      assert.ok(shown.ink > 200, "the preview shows the target's text");
      assert.ok(shown.width > 200 && shown.height > 100, "the preview is readable in size");
      await app.screenshot(path.join(SHOTS, "link-preview.png"));
      // The preview's region is the cited entry: its text is in the drawn area.
      const target = await app.exec(
        `return document.querySelector('.page[data-page-number="40"] .textLayer')?.textContent ?? null`,
      );
      assert.ok(target === null || target.includes(CITED_TEXT.slice(0, 8)));

      await pointerTo(app, null, 5, 300);
      await waitFor(async () => (await preview()) === null, {
        what: "the preview to hide on leaving",
      });
      await pointerTo(app, anchor, 2, 0);
      await waitFor(preview, { what: "the preview again" });
      app.key(app.windowId, "Escape");
      await waitFor(async () => (await preview()) === null, {
        what: "the preview to hide on Escape",
      });

      await app.client.elementClick(anchor);
      const at = () => app.exec(`return PDFViewerApplication.pdfViewer._location?.pageNumber`);
      await waitFor(async () => (await at()) === 40, { what: "the link to lead to page 40" });
      // The reader goes back once page 40 is drawn.
      await waitFor(
        () =>
          app.exec(`return PDFViewerApplication.pdfViewer.getPageView(39)?.renderingState === 3`),
        { what: "page 40 drawn" },
      );
      app.key(app.windowId, "alt+Left");
      await waitFor(async () => (await at()) === 2, { what: "Alt+Left to return to page 2" });
      app.key(app.windowId, "alt+Right");
      await waitFor(async () => (await at()) === 40, { what: "Alt+Right to go to page 40 again" });
    },
  );
});

describe("Dark Pages", () => {
  let app;
  let dir;
  let file;
  const env = () => ({ XDG_DATA_HOME: path.join(dir, "data") });

  before(async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    dir = tempDir("quellin-dark-");
    file = path.join(dir, "photo.pdf");
    fs.writeFileSync(file, photoPdf());
    app = await App.start({ args: [file], env: env() });
    await waitLoaded(app, file);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // Waits for page 1 drawn and returns the screen boxes of the photograph
  // and of a blank margin, in viewport pixels.
  async function layout() {
    await waitFor(
      () =>
        app.exec(
          `const pv = PDFViewerApplication.pdfViewer.getPageView(0);
           return pv?.renderingState === 3 && Boolean(pv.canvas);`,
        ),
      { what: "page 1 drawn" },
    );
    return app.exec(
      `const pv = PDFViewerApplication.pdfViewer.getPageView(0);
       const r = pv.canvas.getBoundingClientRect();
       const [x1, y1, x2, y2] = pv.viewport.convertToViewportRectangle(arguments[0]);
       const box = (a, b, c, d) => ({ left: r.left + Math.min(a, c), top: r.top + Math.min(b, d),
         right: r.left + Math.max(a, c), bottom: r.top + Math.max(b, d) });
       return { photo: box(x1, y1, x2, y2), margin: box(8, 8, 40, 40), ratio: devicePixelRatio };`,
      [PHOTO_BOX.x, PHOTO_BOX.y, PHOTO_BOX.x + PHOTO_BOX.width, PHOTO_BOX.y + PHOTO_BOX.height],
    );
  }

  async function shot(name) {
    const file = path.join(SHOTS, `${name}.png`);
    await app.screenshot(file);
    return decodePng(fs.readFileSync(file));
  }

  // Pixels of `box` (inset by 4 px against edge blending), sampled on a grid.
  function samples(png, box, ratio) {
    const out = [];
    for (let y = Math.ceil(box.top + 4); y < box.bottom - 4; y += 3) {
      for (let x = Math.ceil(box.left + 4); x < box.right - 4; x += 3) {
        out.push(png.pixel(Math.round(x * ratio), Math.round(y * ratio)));
      }
    }
    return out;
  }

  const menuRow = () =>
    app.exec(
      `const row = [...document.querySelectorAll(".qn-menu-popup .qn-menu-item")]
         .find((item) => item.querySelector(".qn-menu-label").textContent === "Dark Pages");
       return row ? { checked: row.querySelector(".qn-menu-check").textContent === "\u2713",
         shortcut: row.querySelector(".qn-menu-shortcut")?.textContent, enabled: !row.disabled } : null;`,
    );

  async function openToolsMenu() {
    await app.exec(
      `[...document.querySelectorAll(".qn-menu-btn")].find((b) => b.textContent === "Tools").click(); return true`,
    );
    return waitFor(menuRow, { what: "the Dark Pages row" });
  }

  it(
    "draws text light on dark from the Tools menu and leaves the photograph as it is",
    { timeout: 120000 },
    async () => {
      const light = await layout();
      const before = await shot("dark-pages-off");
      const row = await openToolsMenu();
      assert.deepEqual(row, { checked: false, shortcut: "Ctrl+Shift+D", enabled: true });
      await clickElement(app, ".qn-menu-popup .qn-menu-item:last-child");
      await waitFor(
        () =>
          app.exec(
            `return Boolean(document.querySelector("#viewer.qn-dark-pages .qn-dark-images"))`,
          ),
        { what: "the dark pages with their images" },
      );
      const dark = await layout();
      assert.deepEqual(dark, light, "the page did not move");
      const after = await shot("dark-pages-on");

      const photoBefore = samples(before, light.photo, light.ratio);
      const photoAfter = samples(after, light.photo, light.ratio);
      assert.ok(photoBefore.length > 500);
      let worst = 0;
      photoBefore.forEach((p, i) =>
        p.forEach((v, c) => (worst = Math.max(worst, Math.abs(v - photoAfter[i][c])))),
      );
      assert.ok(worst <= 2, `the photograph's pixels are unchanged (largest difference ${worst})`);

      const mean = (px) => px.reduce((s, p) => s + (p[0] + p[1] + p[2]) / 3, 0) / px.length;
      assert.ok(mean(samples(before, light.margin, light.ratio)) > 240, "white paper before");
      assert.ok(mean(samples(after, light.margin, light.ratio)) < 45, "dark paper after");
      // The heading's line: black ink on white before, light ink on dark after.
      const heading = await app.exec(
        `const pv = PDFViewerApplication.pdfViewer.getPageView(0);
       const r = pv.canvas.getBoundingClientRect();
       const [x1, y1, x2, y2] = pv.viewport.convertToViewportRectangle([72, 738, 330, 760]);
       return { left: r.left + Math.min(x1, x2), top: r.top + Math.min(y1, y2),
         right: r.left + Math.max(x1, x2), bottom: r.top + Math.max(y1, y2) };`,
      );
      const inkBefore = samples(before, heading, light.ratio).filter((p) => p[0] < 80).length;
      const inkAfter = samples(after, heading, light.ratio).filter((p) => p[0] > 175).length;
      assert.ok(
        inkBefore > 20 && inkAfter > 20,
        `ink ${inkBefore} dark before, ${inkAfter} light after`,
      );
      // The application's own colours stay with the system theme.
      assert.equal(
        await app.exec(
          `return getComputedStyle(document.getElementById("quellinMenuBar")).backgroundColor`,
        ),
        "rgb(16, 0, 122)",
      );
    },
  );

  it(
    "keeps the setting with the document over a restart, and Ctrl+Shift+D turns it off",
    { timeout: 120000 },
    async () => {
      await app.quit();
      app = await App.start({ args: [file], env: env() });
      await waitLoaded(app, file);
      await waitFor(
        () =>
          app.exec(
            `return Boolean(document.querySelector("#viewer.qn-dark-pages .qn-dark-images"))`,
          ),
        { what: "Dark Pages back after the restart" },
      );
      assert.equal((await openToolsMenu()).checked, true);
      app.key(app.windowId, "Escape");
      app.key(app.windowId, "ctrl+shift+d");
      await waitFor(
        () =>
          app.exec(`return !document.getElementById("viewer").classList.contains("qn-dark-pages")`),
        { what: "Dark Pages off" },
      );
      assert.equal(await app.exec(`return document.querySelectorAll(".qn-dark-images").length`), 0);
    },
  );
});
