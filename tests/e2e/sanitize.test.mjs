// Sanitize Document in the real app, from the File menu through the native
// Save dialog, with the copy checked by qpdf and mutool: no script, metadata
// or earlier revision left, the pages drawn as before, fields and web links
// kept. Also page edits, export and sanitize of a loosely built file.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { looseAnnotsPdf, scriptedPdf } from "../lib/fixtures.mjs";
import { App, tempDir, waitFor } from "../lib/app.mjs";
import { dialogsAsked, spyOnDialogs } from "./lib/shell.mjs";
import {
  ELEMENT,
  lastSaveDialog,
  markDocument,
  openFiles,
  otherWindows,
  pageCount,
  qpdfCheck,
  resetToast,
  run,
  spyOnSaveDialogs,
  waitDialogGone,
  waitLoaded,
  waitToast,
} from "./lib/features.mjs";

// Every object of the file with streams decoded and no object streams, as text.
function expanded(file) {
  const out = `${file}.qdf`;
  run("qpdf", ["--qdf", "--object-streams=disable", "--decode-level=all", file, out]);
  const text = fs.readFileSync(out, "latin1");
  fs.rmSync(out);
  return text;
}

// Each page drawn by mutool, as raw image bytes.
function drawn(file) {
  const dir = `${file}.pages`;
  fs.mkdirSync(dir);
  run("mutool", ["draw", "-q", "-r", "36", "-o", path.join(dir, "p%d.pnm"), file]);
  const pages = fs
    .readdirSync(dir)
    .sort((a, b) => parseInt(a.slice(1)) - parseInt(b.slice(1)))
    .map((name) => fs.readFileSync(path.join(dir, name)));
  fs.rmSync(dir, { recursive: true });
  return pages;
}

describe("Sanitize Document", () => {
  let app;
  let dir;
  let report;

  async function chooseFileRow(label) {
    const button = await app.client.findElement(
      "xpath",
      `//button[contains(@class, "qn-menu-btn") and text()="File"]`,
    );
    await app.client.elementClick(button[ELEMENT]);
    const row = await waitFor(
      async () => {
        const found = await app.client.findElements(
          "xpath",
          `//button[contains(@class, "qn-menu-item")][span[contains(@class, "qn-menu-label") and text()="${label}"]]`,
        );
        return found.length ? found[0][ELEMENT] : null;
      },
      { what: `the row ${label}` },
    );
    await app.client.elementClick(row);
  }

  // Runs Sanitize from the File menu and answers the Save dialog with
  // Return (the proposed path) or Escape.
  async function sanitize(key = "Return") {
    await chooseFileRow("Sanitize Document…");
    const dialog = await app.waitForDialog("Save");
    app.key(dialog, key);
    await waitDialogGone(app, dialog);
    return lastSaveDialog(app);
  }

  before(async () => {
    dir = tempDir("quellin-sanitize-");
    report = path.join(dir, "report.PDF");
    fs.writeFileSync(report, scriptedPdf().bytes);
    app = await App.start({ args: [report] });
    await waitLoaded(app, report);
    await spyOnDialogs(app);
    await spyOnSaveDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "writes a copy beside the source that independent tools show clean and drawn the same",
    { timeout: 90000 },
    async () => {
      const source = fs.readFileSync(report);
      assert.match(expanded(report), /JavaScript/, "the source has scripts");
      await markDocument(app, "source");
      await resetToast(app);
      const asked = await sanitize();
      const copy = path.join(dir, "report-sanitized.pdf");
      assert.equal(asked.defaultPath, copy);
      await waitToast(app, "Saved report-sanitized.pdf");

      qpdfCheck(copy);
      const bytes = fs.readFileSync(copy);
      assert.equal(bytes.toString("latin1").match(/%%EOF/g).length, 1, "one revision");
      // The trailer names an information dictionary, and it is empty.
      assert.match(
        run("mutool", ["show", copy, "trailer/Info"]).trim(),
        /^\d+ 0 obj\s*<<\s*>>\s*endobj$/,
      );
      assert.doesNotMatch(run("pdfinfo", [copy]), /^(Title|Author|Creator|Producer):/m);
      assert.equal(run("pdfinfo", ["-meta", copy]).trim(), "");
      const text = expanded(copy);
      for (const pattern of [
        /JavaScript/,
        /\/JS\b/,
        /\/AA\b/,
        /\/OpenAction/,
        /app\.alert|event\.value|AFNumber/,
        /\/Metadata/,
        /xmpmeta|Secret XMP/,
        /PTEX|Figure (author|title)/,
        /PieceInfo|secret/i,
      ]) {
        assert.doesNotMatch(text, pattern);
      }
      // Fields with their values, and the web links, are still there.
      assert.match(text, /\/T \(name\)/);
      assert.match(text, /\/V \(Ada Lovelace\)/);
      assert.match(text, /\/T \(total\)/);
      assert.match(text, /\/URI \(https:\/\/example\.org\/plain\)/);
      assert.match(text, /\/URI \(https:\/\/example\.com\/scripted\)/);
      assert.match(run("qpdf", ["--list-attachments", copy]), /notes\.txt/);

      const [before, after] = [drawn(report), drawn(copy)];
      assert.equal(after.length, before.length);
      before.forEach((page, i) =>
        assert.ok(page.equals(after[i]), `page ${i + 1} is drawn the same`),
      );

      // The source and its tab stay as they were.
      assert.ok(fs.readFileSync(report).equals(source));
      assert.equal(await app.exec(`return PDFViewerApplication.pdfDocument.__e2eMark`), "source");
      assert.deepEqual(otherWindows(app), []);
    },
  );

  it(
    "cancelling the Save dialog writes nothing and shows no message",
    { timeout: 60000 },
    async () => {
      const listing = fs.readdirSync(dir).sort();
      const messages = (await dialogsAsked(app)).length;
      await sanitize("Escape");
      await sleep(1000);
      assert.deepEqual(fs.readdirSync(dir).sort(), listing);
      assert.equal((await dialogsAsked(app)).length, messages);
      assert.deepEqual(otherWindows(app), []);
    },
  );

  it(
    "a loosely built file: a page-edit save, an export and a sanitized copy all pass qpdf's check",
    { timeout: 120000 },
    async () => {
      const loose = path.join(dir, "loose.pdf");
      fs.writeFileSync(loose, looseAnnotsPdf().bytes);
      await openFiles(app, [loose]);

      await sanitize();
      const copy = path.join(dir, "loose-sanitized.pdf");
      await waitFor(() => fs.existsSync(copy), { what: "the sanitized copy" });
      qpdfCheck(copy);
      assert.equal(pageCount(copy), 3);
      assert.match(expanded(copy), /\/URI \(https:\/\/example\.org\/\)/);

      const checkBox = (n) =>
        waitFor(
          async () => {
            const found = await app.client.findElements(
              "css selector",
              `#thumbnailsView .thumbnail[page-number="${n}"] input[type="checkbox"]`,
            );
            return found.length ? found[0][ELEMENT] : null;
          },
          { what: `page ${n}'s check box` },
        );

      // Delete page 2 and save over the file.
      await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
      await sleep(1000);
      await app.client.elementClick(await checkBox(2));
      await app.exec(
        `PDFViewerApplication.eventBus.dispatch("editingaction", { source: null, name: "deletePage" }); return true`,
      );
      await waitFor(() => app.exec(`return PDFViewerApplication.pdfViewer.pagesCount === 2`), {
        what: "the deletion",
      });
      await resetToast(app);
      await markDocument(app, "edited");
      app.key(app.windowId, "ctrl+s");
      await waitToast(app, "Saved loose.pdf");
      await waitLoaded(app, loose);
      qpdfCheck(loose);
      assert.equal(pageCount(loose), 2);

      // Export page 1, with its awkward annotation list.
      await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
      await sleep(1000);
      await app.client.elementClick(await checkBox(1));
      await app.exec(
        `PDFViewerApplication.eventBus.dispatch("editingaction", { source: null, name: "savePage" }); return true`,
      );
      const dialog = await app.waitForDialog("Save");
      app.key(dialog, "Return");
      await waitDialogGone(app, dialog);
      const exported = path.join(dir, "loose-pages.pdf");
      await waitFor(() => fs.existsSync(exported), { what: "the exported page" });
      qpdfCheck(exported);
      assert.equal(pageCount(exported), 1);
      assert.match(expanded(exported), /\/URI \(https:\/\/example\.org\/\)/);
      assert.deepEqual(
        app.consoleErrors().filter((l) => /extractPages|Quellin PDF/.test(l)),
        [],
      );
    },
  );
});
