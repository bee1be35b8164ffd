// The chrome at 200 % desktop text size (GTK's text scaling, which the web view
// applies to the whole page): header strip, menus and dialogs stay inside the
// window without clipping. Screenshots go to $QUELLIN_SCREENSHOTS (or a
// temporary folder) for a person to look at.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, tempDir } from "../lib/app.mjs";
import { simplePdf } from "../lib/fixtures.mjs";
import { waitForRendered } from "./lib/shell.mjs";

// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";

// Whatever of `selector` sticks out of the window, or of its own box (text
// cut off), as a list of descriptions; empty when everything fits.
const CLIPPED_SCRIPT = `
  const [selector] = arguments;
  const out = [];
  for (const element of document.querySelectorAll(selector)) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) {
      continue;
    }
    const name = element.id || element.className || element.tagName;
    if (box.left < -0.5 || box.top < -0.5 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) {
      out.push(name + " leaves the window: " + JSON.stringify(box));
    }
    if (element.scrollHeight > element.clientHeight + 1 && getComputedStyle(element).overflowY === "visible") {
      out.push(name + " is cut at the bottom");
    }
  }
  return out;`;

describe("at 200 % text size", () => {
  let app;
  let shots;

  before(async () => {
    const dir = tempDir("quellin-scale-");
    shots = process.env.QUELLIN_SCREENSHOTS || tempDir("quellin-scale-shots-");
    fs.mkdirSync(shots, { recursive: true });
    const file = path.join(dir, "a long file name for the tab strip.pdf");
    fs.writeFileSync(file, simplePdf(2));
    app = await App.start({ args: [file], env: { GDK_DPI_SCALE: "2" } });
    await waitForRendered(app, path.basename(file), { timeout: 60000 });
    console.log(`# screenshots: ${shots}`);
  });
  after(async () => {
    await app?.quit();
  });

  const clipped = (selector) => app.exec(CLIPPED_SCRIPT, selector);
  const shot = (name) => app.screenshot(path.join(shots, `scale-${name}.png`));

  it("doubles the page's text and keeps the header strip whole", { timeout: 60000 }, async () => {
    const [ratio, strip, buttons] = await app.exec(`return [
      outerWidth / innerWidth,
      document.getElementById("quellinMenuBar").getBoundingClientRect().height,
      [...document.querySelectorAll(".qn-menu-btn")].map((b) => b.getBoundingClientRect().bottom),
    ]`);
    assert.ok(ratio > 1.9, `the page is scaled ${ratio}×`);
    assert.ok(buttons.every((bottom) => bottom <= strip + 0.5));
    assert.deepEqual(
      await clipped(
        ".qn-menu-btn, .qn-tab, .qn-tab-close, .qn-tab-add, #toolbarViewer .toolbarButton",
      ),
      [],
    );
    await shot("header");
  });

  it("keeps every menu inside the window, its rows readable", { timeout: 60000 }, async () => {
    for (const name of ["File", "Tools", "About"]) {
      await app.exec(`document.getElementById("qnMenu${name}").click(); return true;`);
      assert.deepEqual(await clipped(".qn-menu-popup"), [], name);
      const cut =
        await app.exec(`return [...document.querySelectorAll(".qn-menu-popup .qn-menu-label")]
        .filter((label) => label.scrollWidth > label.clientWidth + 1).map((label) => label.textContent)`);
      assert.deepEqual(cut, [], name);
      await shot(`menu-${name}`);
      await app.exec(`document.getElementById("qnMenu${name}").click(); return true;`);
    }
  });

  it("keeps each dialog and its close button inside the window", { timeout: 60000 }, async () => {
    for (const show of ["showAboutDialog", "showThanksDialog", "showLicenseDialog"]) {
      await app.evalPromise(`(await import("${PAGE}")).dialogs.${show}();`);
      assert.deepEqual(
        await clipped(
          "dialog[open], dialog[open] .qn-modal-x, dialog[open] .qn-modal-footer button",
        ),
        [],
        show,
      );
      await shot(show);
      await app.exec(`document.querySelector("dialog[open]").close(); return true;`);
    }
  });
});
