// Edits that must not get lost or be invented, in the real app: form values
// and a drawn highlight carried through a save of page edits, text still being
// typed into a free-text box when the user saves or closes, and a form that
// pdf.js marks modified while merely showing it. Written files are checked
// with qpdf (its form reading for field values) and mutool.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { formPagesPdf, simplePdf } from "../lib/fixtures.mjs";
import { formFields } from "../lib/pdf-tools.mjs";
import { App, processAlive, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import { radioFormPdf } from "./lib/documents.mjs";
import {
  dialogsAsked,
  drawHighlight,
  requestClose,
  shellState,
  spyOnDialogs,
} from "./lib/shell.mjs";
import {
  ELEMENT,
  makeReadOnly,
  markDocument,
  openFiles,
  otherWindows,
  pageCount,
  qpdfCheck,
  resetToast,
  run,
  waitDialogGone,
  waitLoaded,
  waitToast,
} from "./lib/features.mjs";

// The annotations of page `n` as mutool shows them, one text per annotation.
function mutoolAnnotations(file, n) {
  const list = run("mutool", ["show", file, `trailer/Root/Pages/Kids/${n}/Annots`]);
  return [...list.matchAll(/(\d+) 0 R/g)].map(([, num]) => run("mutool", ["show", file, num]));
}

const subtypes = (annotations) => annotations.map((a) => /\/Subtype\s*\/(\w+)/.exec(a)?.[1]).sort();

// Answers the open question dialog with a key and waits until it has gone.
async function answer(app, key) {
  const dialog = await app.waitForDialog("Quellin PDF");
  app.key(dialog, key);
  await waitDialogGone(app, dialog);
}

async function startApp(dir) {
  // The window needs a file to start from; every test opens its own.
  const first = path.join(dir, "first.pdf");
  fs.writeFileSync(first, simplePdf(1));
  const app = await App.start({ args: [first] });
  await waitLoaded(app, first);
  await spyOnDialogs(app);
  return app;
}

describe("a save of page edits", () => {
  let app;
  let dir;
  before(async () => {
    dir = tempDir("quellin-edits-");
    app = await startApp(dir);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "keeps a typed field value and a drawn highlight of the kept pages",
    { timeout: 120000 },
    async () => {
      const file = path.join(dir, "form.pdf");
      fs.writeFileSync(file, formPagesPdf().bytes);
      await openFiles(app, [file]);
      const input = await waitFor(
        async () => {
          const found = await app.client.findElements("css selector", 'input[name="name"]');
          return found.length ? found[0][ELEMENT] : null;
        },
        { what: "the name field" },
      );
      await app.client.elementClick(input);
      await app.client.elementSendKeys(input, "Ann Example");
      await drawHighlight(app);

      // Delete page 2 in the Pages panel.
      await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
      const box = await waitFor(
        async () => {
          const found = await app.client.findElements(
            "css selector",
            '.thumbnail[page-number="2"] input[type="checkbox"]',
          );
          return found.length ? found[0][ELEMENT] : null;
        },
        { what: "page 2's check box" },
      );
      await app.client.elementClick(box);
      await app.exec(
        `PDFViewerApplication.eventBus.dispatch("editingaction", { source: null, name: "deletePage" }); return true`,
      );
      await waitFor(
        () => app.exec(`return PDFViewerApplication.pdfThumbnailViewer.hasStructuralChanges()`),
        { what: "the page deletion" },
      );

      await markDocument(app, "edited");
      await resetToast(app);
      app.key(app.windowId, "ctrl+s");
      await waitToast(app, "Saved form.pdf");
      await waitLoaded(app, file);
      assert.deepEqual(otherWindows(app), [], "no dialog");

      qpdfCheck(file);
      assert.equal(pageCount(file), 2);
      assert.deepEqual(
        formFields(file).map(({ name, value, page }) => [name, value, page]),
        [
          ["name", "u:Ann Example", 1],
          ["city", "u:", 2],
        ],
      );
      // A free-hand highlight is written as an ink annotation.
      assert.deepEqual(subtypes(mutoolAnnotations(file, 1)), ["Ink", "Square", "Widget"]);
      assert.deepEqual(subtypes(mutoolAnnotations(file, 2)), ["Widget"]);
      // The reopened page shows the value from the file.
      await app.exec(`PDFViewerApplication.page = 1; return true`);
      const value = await waitFor(
        () => app.exec(`return document.querySelector('input[name="name"]')?.value || null`),
        { timeout: 60000, what: "the reopened field" },
      );
      assert.equal(value, "Ann Example");
    },
  );
});

describe("text being typed into a free-text box", () => {
  let app;
  let dir;
  let file;
  const asked = async () => (await dialogsAsked(app)).map((d) => d.text);

  // Opens a free-text box on page 1 at `y` pixels below the page's centre
  // and types `text` into it with the keyboard; the box keeps the focus.
  async function typeFreeText(text, y) {
    // The editing tools are enabled once the first page has rendered.
    await waitFor(
      () => app.exec(`return document.getElementById("editorFreeTextButton").disabled === false`),
      { what: "the free-text tool to be enabled" },
    );
    await app.exec(`if (PDFViewerApplication.pdfViewer.annotationEditorMode !== 3) {
        document.getElementById("editorFreeTextButton").click();
      } return true`);
    await waitFor(
      () => app.exec(`return PDFViewerApplication.pdfViewer.annotationEditorMode === 3`),
      { what: "the free-text tool" },
    );
    // The window has the focus before the click, as it has for a user who
    // clicks into it: a window given the focus back puts it into the box
    // edited last (after a dialog, the previous test's box).
    xdotool("windowfocus", "--sync", app.windowId);
    await waitFor(() => app.exec(`return document.hasFocus()`), {
      what: "the page to have the focus",
    });
    // A click while another box is still being edited only ends that edit,
    // as the user's own click elsewhere would.
    await app.exec(`document.activeElement?.blur(); return true`);
    const page = await app.client.findElement("css selector", '.page[data-page-number="1"]');
    await app.client.performActions([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: page[ELEMENT] }, x: -150, y },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    await app.client.releaseActions();
    const focused = `const el = document.activeElement;
      return el && el.isContentEditable && el.closest(".freeTextEditor") ? el.textContent : null;`;
    await waitFor(async () => (await app.exec(focused)) === "", { what: "an empty focused box" });
    xdotool("type", "--delay", "40", text);
    let typed = null;
    await waitFor(async () => (typed = await app.exec(focused)) === text, {
      what: `"${text}" typed`,
    }).catch((e) => {
      throw new Error(`${e.message}; the box holds ${JSON.stringify(typed)}`);
    });
  }

  before(async () => {
    dir = tempDir("quellin-freetext-");
    app = await startApp(dir);
    file = path.join(dir, "note.pdf");
    fs.writeFileSync(file, simplePdf(1));
    await openFiles(app, [file]);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("asks before the window closes, and Cancel keeps the text", { timeout: 90000 }, async () => {
    await typeFreeText("Closing words", -150);
    requestClose(app.windowId);
    await answer(app, "Escape");
    assert.equal(
      (await asked()).at(-1),
      '"note.pdf" has edits that were not saved into the PDF. Close anyway?',
    );
    await sleep(500);
    assert.ok(processAlive(app.pid), "the app still runs");
    assert.deepEqual(
      await app.exec(
        `return [...document.querySelectorAll(".freeTextEditor .internal")].map((e) => e.textContent)`,
      ),
      ["Closing words"],
    );
  });

  it("Ctrl+S writes it into the file", { timeout: 90000 }, async () => {
    await typeFreeText("Saved words", -50);
    await markDocument(app, "typing");
    await resetToast(app);
    app.key(app.windowId, "ctrl+s");
    await waitToast(app, "Saved note.pdf");
    await waitLoaded(app, file);
    qpdfCheck(file);
    const texts = mutoolAnnotations(file, 1)
      .filter((a) => /\/Subtype\s*\/FreeText/.test(a))
      .map((a) => /\/Contents\s*\(([^)]*)\)/.exec(a)?.[1])
      .sort();
    assert.deepEqual(texts, ["Closing words", "Saved words"]);
  });

  it("Ctrl+W asks before the tab closes, and Cancel keeps it", { timeout: 90000 }, async () => {
    const before = (await asked()).length;
    await typeFreeText("Unsaved words", 50);
    app.key(app.windowId, "ctrl+w");
    await answer(app, "Escape");
    const texts = await asked();
    assert.equal(texts.length, before + 1);
    assert.equal(
      texts.at(-1),
      '"note.pdf" has edits that were not saved into the PDF. Close it anyway?',
    );
    assert.ok((await shellState(app)).tabs.includes("note.pdf"));
  });
});

describe("a form that pdf.js marks modified while showing it", () => {
  let app;
  let dir;
  let file;
  const asked = async () => (await dialogsAsked(app)).length;

  async function openForm() {
    await openFiles(app, [file]);
    // Showing the form stores the radio buttons' states.
    await waitFor(() => app.exec(`return document.querySelectorAll("input[type=radio]").length`), {
      what: "the radio buttons",
    });
    await waitFor(
      () => app.exec(`return PDFViewerApplication._annotationStorageModified === true`),
      {
        what: "pdf.js to mark the untouched form modified",
      },
    );
  }

  before(async () => {
    dir = tempDir("quellin-radios-");
    app = await startApp(dir);
    file = path.join(dir, "radios.pdf");
    fs.writeFileSync(file, radioFormPdf());
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("closes at once when opened and closed untouched", { timeout: 90000 }, async () => {
    await openForm();
    const before = await asked();
    app.key(app.windowId, "ctrl+w");
    await waitFor(async () => !(await shellState(app)).tabs.includes("radios.pdf"), {
      what: "the tab to close",
    });
    assert.equal(await asked(), before, "nothing was asked");
    assert.deepEqual(otherWindows(app), []);
  });

  it("asks after one real change", { timeout: 90000 }, async () => {
    await openForm();
    const radio = await app.client.findElement("css selector", 'input[name="colour"]');
    await app.client.elementClick(radio[ELEMENT]);
    app.key(app.windowId, "ctrl+w");
    await answer(app, "Escape");
    assert.equal(
      (await dialogsAsked(app)).at(-1).text,
      '"radios.pdf" has edits that were not saved into the PDF. Close it anyway?',
    );
    assert.ok((await shellState(app)).tabs.includes("radios.pdf"));
  });
});

describe("copies of the document (Export selected pages, Sanitize Document)", () => {
  let app;
  let dir;
  let folder;
  let file;
  const QUESTION =
    '"doc.pdf" has edits that were not saved into the PDF, and they are lost when you switch to another tab. Continue?';

  // Starts a copy: Sanitize Document, or an export of page 1 from the Pages
  // panel. Both ask where to save with the Save dialog.
  const COPIES = {
    sanitize: () =>
      app.evalPromise(
        `(await import("quellin://localhost/web/quellin.js")).sanitize.sanitizeActiveTab(); return true;`,
      ),
    export: async () => {
      await app.exec(`PDFViewerApplication.viewsManager.switchView(1, true); return true`);
      await waitFor(
        () =>
          app.exec(`const box = document.querySelector('.thumbnail[page-number="1"] input[type="checkbox"]');
            if (!box) { return false; }
            if (!box.checked) { box.click(); }
            return box.checked;`),
        { what: "page 1 selected" },
      );
      await app.exec(
        `PDFViewerApplication.eventBus.dispatch("editingaction", { source: "quellinPageMenu", name: "savePage" }); return true`,
      );
    },
  };

  // Switching to the other tab asks the leave question; Cancel stays.
  async function assertAsksBeforeSwitch() {
    const before = (await dialogsAsked(app)).length;
    app.exec(
      `import("quellin://localhost/web/quellin.js").then(({ tabs: t }) => t.activateTab(t.tabs[0].id)); return true`,
    );
    await answer(app, "Escape");
    const asked = await dialogsAsked(app);
    assert.equal(asked.length, before + 1);
    assert.equal(asked.at(-1).text, QUESTION);
    assert.equal((await shellState(app)).active, "doc.pdf");
  }

  before(async () => {
    dir = tempDir("quellin-copies-");
    app = await startApp(dir);
    folder = path.join(dir, "docs");
    fs.mkdirSync(folder);
    file = path.join(folder, "doc.pdf");
    fs.writeFileSync(file, simplePdf(2));
    await openFiles(app, [file]);
    await drawHighlight(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const copy of Object.keys(COPIES)) {
    it(
      `${copy}: cancelled, failed or written, the tab still asks before a switch`,
      {
        timeout: 120000,
      },
      async (t) => {
        const listing = fs.readdirSync(folder);
        // Cancelled.
        await COPIES[copy]();
        let dialog = await app.waitForDialog("Save");
        app.key(dialog, "Escape");
        await waitDialogGone(app, dialog);
        assert.deepEqual(fs.readdirSync(folder), listing, "nothing written");
        await assertAsksBeforeSwitch();

        // Failed: the proposed file lies in a folder that cannot be written.
        const unlock = makeReadOnly(folder);
        if (!unlock) {
          t.skip("no way to make a folder read-only for this user");
          return;
        }
        try {
          await COPIES[copy]();
          dialog = await app.waitForDialog("Save");
          app.key(dialog, "Return");
          await waitDialogGone(app, dialog);
          const error = await app.waitForDialog("Quellin PDF");
          assert.match((await dialogsAsked(app)).at(-1).text, /^Couldn't save the PDF\.\n\n/);
          app.key(error, "Return");
          await waitDialogGone(app, error);
        } finally {
          unlock();
        }
        assert.deepEqual(fs.readdirSync(folder), listing, "nothing written");
        await assertAsksBeforeSwitch();

        // Written: the copy holds the edits as far as its kind carries them,
        // and the open file still lacks them.
        await resetToast(app);
        await COPIES[copy]();
        dialog = await app.waitForDialog("Save");
        app.key(dialog, "Return");
        await waitDialogGone(app, dialog);
        const name = copy === "export" ? "doc-pages.pdf" : "doc-sanitized.pdf";
        await waitToast(app, `Saved ${name}`);
        qpdfCheck(path.join(folder, name));
        assert.deepEqual(subtypes(mutoolAnnotations(path.join(folder, name), 1)), ["Ink"]);
        await assertAsksBeforeSwitch();
      },
    );
  }
});
