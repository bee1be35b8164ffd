// The face of the app in the real window: the menu bar and its pop-ups, the
// tab strip, the empty state and the About, Special Thanks and License
// dialogs, driven with real pointer and key input. Screenshots of every state
// in the light and the dark scheme, and with light-dark() taken away (the
// fallback sheets applied), are kept in <build>/screenshots/face/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { simplePdf } from "../lib/fixtures.mjs";
import { App, BUILD_DIR, VIEWER_URL, tempDir, waitFor } from "../lib/app.mjs";
import { linkRecorder } from "./lib/desktop.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const SHOTS = path.join(BUILD_DIR, "screenshots", "face");

function writeFixtures(dir, names) {
  return names.map((name) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, simplePdf(3));
    return file;
  });
}

async function find(app, selector, using = "css selector") {
  const el = await app.client.findElement(using, selector);
  assert.ok(el[ELEMENT], `no element for ${selector}`);
  return el[ELEMENT];
}

async function click(app, selector, using) {
  await app.client.elementClick(await find(app, selector, using));
}

async function hover(app, selector) {
  const origin = { [ELEMENT]: await find(app, selector) };
  await app.client.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      // From a neutral point, so the pointer really enters the element.
      actions: [
        { type: "pointerMove", origin: "viewport", x: 600, y: 500 },
        { type: "pointerMove", origin, x: 0, y: 0 },
      ],
    },
  ]);
  await app.client.releaseActions();
}

async function pressEscape(app) {
  await app.client.performActions([
    {
      type: "key",
      id: "keyboard",
      actions: [
        { type: "keyDown", value: "\uE00C" },
        { type: "keyUp", value: "\uE00C" },
      ],
    },
  ]);
  await app.client.releaseActions();
}

const openMenuName = (app) =>
  app.exec(`return document.querySelector(".qn-menu.qn-open .qn-menu-btn")?.textContent ?? null`);

const menuButton = (name) => `//button[contains(@class, "qn-menu-btn") and text()="${name}"]`;
const menuRow = (label) =>
  `//button[contains(@class, "qn-menu-item")][span[contains(@class, "qn-menu-label") and text()="${label}"]]`;

// Opens a menu with a click. A menu that is open already is closed first:
// moving the pointer onto another menu's button would open that one by
// hovering, and the click would then close it again.
async function openMenu(app, name) {
  if (await openMenuName(app)) {
    await pressEscape(app);
  }
  await click(app, menuButton(name), "xpath");
  await waitFor(
    () =>
      app
        .exec(`return document.querySelector(".qn-menu.qn-open .qn-menu-btn")?.textContent`)
        .then((n) => n === name),
    {
      what: `the ${name} menu`,
    },
  );
}

async function chooseRow(app, menu, label) {
  await openMenu(app, menu);
  await click(app, menuRow(label), "xpath");
}

// The rows of the open pop-up as the page shows them.
function shownRows(app) {
  return app.exec(`return Array.from(document.querySelectorAll(".qn-menu-popup .qn-menu-item"), (b) => ({
    label: b.querySelector(".qn-menu-label").textContent,
    enabled: !b.disabled,
    checked: b.querySelector(".qn-menu-check").textContent === "✓",
  }))`);
}

// Opens files through the tab manager, as every source of documents does.
async function openFiles(app, files) {
  const r = await app.evalPromise(
    `const { tabs: t } = await import("./quellin.js"); t.openPaths(arguments[0]);`,
    files,
  );
  assert.ok(!r.error, r.error);
  await waitFor(() => app.exec(`return Boolean(PDFViewerApplication.pdfDocument)`), {
    what: "the document",
  });
}

// Takes light-dark() away as an engine without it would: every declaration
// that uses it is dropped, and the fallback sheets' rules, which such an
// engine applies (their @supports condition holds there), are moved out of
// their @supports block.
const DROP_LIGHT_DARK = `
  const fallback = (s) => /lightdark-fallback\\.css$/.test(s.href || "");
  const strip = (rules) => {
    for (const rule of Array.from(rules)) {
      if (rule.style) {
        for (const name of Array.from(rule.style)) {
          if (/light-dark\\(/i.test(rule.style.getPropertyValue(name))) {
            rule.style.removeProperty(name);
          }
        }
      }
      if (rule.cssRules) {
        strip(rule.cssRules);
      }
    }
  };
  let moved = 0;
  for (const sheet of Array.from(document.styleSheets)) {
    if (!fallback(sheet)) {
      strip(sheet.cssRules);
    }
  }
  for (const sheet of Array.from(document.styleSheets).filter(fallback)) {
    const rules = Array.from(sheet.cssRules);
    const index = rules.findIndex((r) => r instanceof CSSSupportsRule);
    const texts = Array.from(rules[index].cssRules, (r) => r.cssText);
    sheet.deleteRule(index);
    texts.forEach((text, i) => sheet.insertRule(text, index + i));
    moved += texts.length;
  }
  return moved;`;

describe("menu bar, tab strip and dialogs", () => {
  let app;
  let dir;
  let files;
  let record;

  before(async () => {
    dir = tempDir();
    files = writeFixtures(dir, ["One.pdf", "Two.pdf"]);
    // A recording handler for web addresses, registered in a private data folder.
    const recorder = linkRecorder(dir);
    record = recorder.record;
    app = await App.start({ env: recorder.env });
  });
  after(async () => {
    await app?.quit();
  });

  it("enables the rows for no tab, a tab still loading and a loaded document", async () => {
    const fileLabels = [
      "Open…",
      "Open Recent",
      "Save",
      "Save As…",
      "Sanitize Document…",
      "Print…",
      "Close Tab",
      "Exit",
    ];
    const check = async (name, fileEnabled, toolsEnabled) => {
      await openMenu(app, "File");
      // The recent documents listed under "Open Recent" come and go with the
      // desktop's list; the rest of the menu is fixed.
      const file = (await shownRows(app)).filter((r) => !/^\s/.test(r.label));
      assert.deepEqual(
        file.map((r) => r.label),
        fileLabels,
      );
      assert.deepEqual(
        file.map((r) => r.enabled),
        fileEnabled,
        `File, ${name}`,
      );
      await openMenu(app, "Tools");
      const tools = await shownRows(app);
      assert.equal(tools.length, 16);
      assert.ok(
        tools.every((r) => r.enabled === toolsEnabled),
        `Tools, ${name}`,
      );
      await openMenu(app, "About");
      assert.deepEqual(
        (await shownRows(app)).map((r) => r.enabled),
        [true, true, false, true, true],
        `About, ${name}`,
      );
      await click(app, menuButton("About"), "xpath");
      assert.equal(await openMenuName(app), null);
    };

    await check("no tab", [true, false, false, false, false, false, false, true], false);

    // Hold the viewer's queue so that the tab is active while its document
    // has not loaded yet.
    const held = await app.evalPromise(
      `const { tabs: t } = await import("./quellin.js");
       t.queueViewerOp(() => new Promise((resolve) => (window.__releaseViewer = resolve)));
       t.openPaths([arguments[0]]);`,
      files[0],
    );
    assert.ok(!held.error, held.error);
    await waitFor(
      () => app.exec(`return document.querySelectorAll(".qn-tab.qn-active").length === 1`),
      { what: "the active tab" },
    );
    assert.equal(await app.exec(`return PDFViewerApplication.pdfDocument`), null);
    await check("a tab loading", [true, false, ...Array(6).fill(true)], false);

    await app.exec(`window.__releaseViewer(); return true`);
    await waitFor(() => app.exec(`return Boolean(PDFViewerApplication.pdfDocument)`), {
      what: "the document",
    });
    await check("a loaded document", [true, false, ...Array(6).fill(true)], true);
  });

  it("shows the version row as Version 1.4.1", async () => {
    await openMenu(app, "About");
    assert.equal((await shownRows(app))[2].label, "Version 1.4.1");
    await pressEscape(app);
  });

  it("shows the find field's and the page number's spinners only while they wait", async () => {
    // Their style rules are rewritten at build time (tools/viewer-css.mjs).
    const spinners = () =>
      app.exec(
        `return ["findInput", "pageNumber"].map((id) =>
           getComputedStyle(document.getElementById(id).parentElement, "::after").visibility);`,
      );
    assert.deepEqual(await spinners(), ["hidden", "hidden"]);
    await app.exec(
      `document.getElementById("findInput").setAttribute("data-status", "pending");
       document.getElementById("pageNumber").classList.add("loading");
       return true;`,
    );
    assert.deepEqual(await spinners(), ["visible", "visible"]);
    await app.exec(
      `document.getElementById("findInput").removeAttribute("data-status");
       document.getElementById("pageNumber").classList.remove("loading");
       return true;`,
    );
    assert.deepEqual(await spinners(), ["hidden", "hidden"]);
  });

  it("keeps the Tools checks in step with pdf.js's radio groups", async () => {
    await openMenu(app, "Tools");
    const checked = async () => (await shownRows(app)).filter((r) => r.checked).map((r) => r.label);
    assert.deepEqual(await checked(), ["Text Selection Tool", "Vertical Scrolling", "No Spreads"]);
    await click(app, menuRow("Hand Tool"), "xpath");
    assert.equal(await openMenuName(app), null, "choosing a row closes the menu");
    await chooseRow(app, "Tools", "Wrapped Scrolling");
    await chooseRow(app, "Tools", "Odd Spreads");
    await openMenu(app, "Tools");
    assert.deepEqual(await checked(), ["Hand Tool", "Wrapped Scrolling", "Odd Spreads"]);
    assert.deepEqual(
      await app.exec(
        `const v = PDFViewerApplication.pdfViewer; return [v.scrollMode, v.spreadMode]`,
      ),
      [2, 1],
    );
    // Back to the defaults, through the menu again.
    await click(app, menuRow("Text Selection Tool"), "xpath");
    await chooseRow(app, "Tools", "Vertical Scrolling");
    await chooseRow(app, "Tools", "No Spreads");
  });

  it("switches menus by hovering only while one is open", async () => {
    await hover(app, "#quellinMenuBar .qn-menu:nth-child(2) .qn-menu-btn");
    assert.equal(await openMenuName(app), null);
    await openMenu(app, "File");
    await hover(app, "#quellinMenuBar .qn-menu:nth-child(2) .qn-menu-btn");
    await waitFor(async () => (await openMenuName(app)) === "Tools", {
      what: "Tools to open on hover",
    });
    assert.equal(await app.exec(`return document.querySelectorAll(".qn-menu-popup").length`), 1);
    await pressEscape(app);
  });

  it("closes only the menu on Escape, and pdf.js still gets Escape afterwards", async () => {
    await click(app, "#viewFindButton");
    const findbarOpen = () =>
      app.exec(`return !document.getElementById("findbar").classList.contains("hidden")`);
    await waitFor(findbarOpen, { what: "the find bar" });
    await openMenu(app, "File");
    await pressEscape(app);
    assert.equal(await openMenuName(app), null);
    assert.equal(await findbarOpen(), true, "pdf.js did not see the Escape that closed the menu");
    await click(app, "#findInput");
    await pressEscape(app);
    await waitFor(async () => !(await findbarOpen()), { what: "the find bar to close" });
  });

  it("keeps a menu open across a press on a tab, and closes it on a press in the document", async () => {
    await openFiles(app, [files[1]]);
    await openMenu(app, "File");
    await click(app, `//div[contains(@class, "qn-tab")][span[text()="One.pdf"]]`, "xpath");
    await waitFor(
      () =>
        app.exec(
          `return document.querySelector(".qn-tab.qn-active .qn-tab-name").textContent === "One.pdf"`,
        ),
      {
        what: "the tab switch",
      },
    );
    assert.equal(await openMenuName(app), "File");
    await click(app, "#viewerContainer");
    assert.equal(await openMenuName(app), null);
  });

  it("closes a tab from the File menu", async () => {
    const count = () => app.exec(`return document.querySelectorAll(".qn-tab").length`);
    const before = await count();
    await chooseRow(app, "File", "Close Tab");
    await waitFor(async () => (await count()) === before - 1, { what: "the tab to close" });
  });

  it("opens the website, the donation page and the download page in the system's handler", async () => {
    await chooseRow(app, "About", "About Quellin PDF");
    await waitFor(() => app.exec(`return document.getElementById("qnAboutDialog").open`), {
      what: "the About dialog",
    });
    await click(app, "#qnAboutSite");
    await click(app, "#qnAboutDonate img");
    assert.equal(await app.exec(`return document.getElementById("qnAboutDialog").open`), true);
    await pressEscape(app);
    await chooseRow(app, "About", "Check for Updates…");
    const expected = [
      "https://quellin.app/",
      "https://quellin.app/donate.html",
      "https://quellin.app/download.html",
    ];
    await waitFor(
      () =>
        fs.existsSync(record) &&
        expected.every((u) => fs.readFileSync(record, "utf8").split("\n").includes(u)),
      { what: "the recording handler" },
    );
    assert.equal(await app.client.getUrl(), VIEWER_URL);
  });

  it("closes a dialog on a backdrop click and on Escape, never on a click inside", async () => {
    await chooseRow(app, "About", "About Quellin PDF");
    const isOpen = () => app.exec(`return document.getElementById("qnAboutDialog").open`);
    await waitFor(isOpen, { what: "the About dialog" });
    await click(app, ".qn-about-card");
    await click(app, ".qn-about-hero");
    assert.equal(await isOpen(), true);
    // The backdrop: a point of the dialog element outside its box is not
    // reachable, so press at the window's corner, where the backdrop is.
    await app.client.performActions([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: "viewport", x: 8, y: 780 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    await app.client.releaseActions();
    await waitFor(async () => !(await isOpen()), { what: "the backdrop click to close About" });
    await chooseRow(app, "About", "Special Thanks");
    await waitFor(() => app.exec(`return document.getElementById("qnThanksDialog").open`), {
      what: "Thanks",
    });
    await pressEscape(app);
    await waitFor(() => app.exec(`return !document.getElementById("qnThanksDialog").open`), {
      what: "Escape to close Thanks",
    });
    assert.equal(
      await app.exec(`return document.querySelectorAll(".qn-modal").length`),
      2,
      "each dialog is built once",
    );
  });

  it("scrolls the licence text inside its dialog while the title and Close stay put", async () => {
    await chooseRow(app, "About", "License Information");
    await waitFor(
      () =>
        app.exec(
          `return document.querySelector(".qn-license-text").textContent.includes("END OF TERMS AND CONDITIONS")`,
        ),
      { what: "the licence text" },
    );
    const layout = () =>
      app.exec(`const d = document.getElementById("qnLicenseDialog").getBoundingClientRect();
        const pre = document.querySelector(".qn-license-text");
        const title = document.querySelector(".qn-license-box h2").getBoundingClientRect();
        const close = document.querySelector("#qnLicenseDialog .qn-modal-footer button").getBoundingClientRect();
        return { dialog: [d.top, d.bottom], scroll: [pre.scrollHeight, pre.clientHeight, pre.scrollTop],
          title: title.top, close: [close.top, close.bottom], lines: pre.textContent.split("\\n").length };`);
    const first = await layout();
    assert.ok(first.scroll[0] > first.scroll[1] * 2, "the text overflows its box");
    assert.ok(first.dialog[1] - first.dialog[0] <= 700);
    assert.ok(
      first.close[0] >= first.dialog[0] && first.close[1] <= first.dialog[1],
      "Close is inside the dialog",
    );
    assert.ok(first.lines >= 177);
    // Scroll with the wheel, as a person would.
    const pre = { [ELEMENT]: await find(app, ".qn-license-text") };
    await app.client.performActions([
      {
        type: "wheel",
        id: "wheel",
        actions: [{ type: "scroll", origin: pre, x: 0, y: 0, deltaX: 0, deltaY: 600 }],
      },
    ]);
    await waitFor(async () => (await layout()).scroll[2] > 0, {
      what: "the licence text to scroll",
    });
    const second = await layout();
    assert.equal(second.title, first.title);
    assert.deepEqual(second.close, first.close);
    assert.deepEqual(second.dialog, first.dialog);
    await click(app, "#qnLicenseDialog .qn-modal-footer button");
    assert.equal(await app.exec(`return document.getElementById("qnLicenseDialog").open`), false);
  });
});

// Every state the issue asks to see, in one scheme.
async function captureAll(app, dir, scheme) {
  const shot = async (name) => {
    await sleep(300);
    await app.screenshot(path.join(SHOTS, `${scheme}-${name}.png`));
  };
  await shot("empty-state");
  const files = writeFixtures(dir, [
    "Report.pdf",
    "Notes.pdf",
    "Quarterly figures 2026 with a long name.pdf",
  ]);
  await openFiles(app, files);
  // The middle tab carries unsaved bookmark changes.
  await app.evalPromise(`const { tabs: t } = await import("./quellin.js");
    const list = typeof t.tabs === "function" ? t.tabs() : t.tabs;
    list[1].bookmarksDirty = true;
    t.updateChrome();`);
  await waitFor(() => app.exec(`return document.querySelector(".qn-tab.qn-dirty") !== null`), {
    what: "the dirty tab",
  });
  await sleep(700);
  await shot("three-tabs-one-dirty");
  for (const menu of ["File", "Tools", "About"]) {
    await openMenu(app, menu);
    await shot(`menu-${menu.toLowerCase()}`);
  }
  await pressEscape(app);
  for (const [row, id, name] of [
    ["About Quellin PDF", "qnAboutDialog", "about"],
    ["Special Thanks", "qnThanksDialog", "thanks"],
    ["License Information", "qnLicenseDialog", "license"],
  ]) {
    await chooseRow(app, "About", row);
    await waitFor(() => app.exec(`return document.getElementById(arguments[0]).open`, id), {
      what: row,
    });
    if (id === "qnLicenseDialog") {
      await waitFor(
        () =>
          app.exec(`return document.querySelector(".qn-license-text").textContent !== "Loading…"`),
        {
          what: "the licence text",
        },
      );
    }
    await shot(name);
    await pressEscape(app);
  }
}

// Colours that must follow the scheme, read from the page.
function schemeColours(app) {
  return app.exec(`
    const probe = (cls, parent = document.body) => { const e = document.createElement("div"); e.className = cls; parent.append(e); return e; };
    const popup = probe("qn-menu-popup", document.querySelector(".qn-menu"));
    const sep = probe("qn-menu-sep", popup);
    const modal = document.getElementById("qnAboutDialog");
    const out = {
      popup: getComputedStyle(popup).backgroundColor,
      sep: getComputedStyle(sep).backgroundColor,
      modal: getComputedStyle(modal).backgroundColor,
      card: getComputedStyle(modal.querySelector(".qn-about-card")).backgroundColor,
      primaryButton: getComputedStyle(document.documentElement).getPropertyValue("--button-primary-bg-color").trim(),
    };
    popup.remove();
    return out;`);
}

const EXPECTED_COLOURS = {
  light: {
    popup: "rgb(249, 249, 250)",
    sep: "rgba(0, 0, 0, 0.15)",
    modal: "rgb(255, 255, 255)",
    card: "rgb(255, 255, 255)",
  },
  dark: {
    popup: "rgb(56, 56, 61)",
    sep: "rgba(255, 255, 255, 0.15)",
    modal: "rgb(45, 45, 50)",
    card: "rgb(29, 28, 38)",
  },
};

describe("screenshots of every state", () => {
  before(() => fs.mkdirSync(SHOTS, { recursive: true }));

  for (const scheme of ["light", "dark", "fallback-light", "fallback-dark"]) {
    it(`${scheme}`, async () => {
      const dark = scheme.endsWith("dark");
      const app = await App.start({ env: dark ? { GTK_THEME: "Adwaita:dark" } : {} });
      try {
        assert.equal(
          await app.exec(`return matchMedia("(prefers-color-scheme: dark)").matches`),
          dark,
        );
        if (scheme.startsWith("fallback")) {
          const moved = await app.exec(DROP_LIGHT_DARK);
          assert.ok(moved >= 2, "the fallback rules are in force");
          assert.equal(
            await app.exec(
              `return getComputedStyle(document.documentElement).getPropertyValue("--qn-primary").trim()`,
            ),
            "#1800ad",
          );
        }
        await captureAll(app, tempDir(), scheme);
        const colours = await schemeColours(app);
        const { primaryButton, ...rest } = colours;
        assert.deepEqual(rest, EXPECTED_COLOURS[dark ? "dark" : "light"], scheme);
        assert.ok(primaryButton.length > 0);
      } finally {
        await app.quit();
      }
    });
  }
});
