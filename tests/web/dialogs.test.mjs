// The DOM fake installs `document` as a global.
import assert from "node:assert/strict";
import test from "node:test";

import { fire, installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";
import { FAKED, calls, setAppVersion } from "./lib/page-fakes.mjs";

fakeModules(new URL("./lib/page-fakes.mjs", import.meta.url), FAKED);
installDom();

const fetched = [];
let answer = null; // what the next fetch does
globalThis.fetch = async (url) => {
  fetched.push(url);
  return answer();
};
const settle = () => new Promise((resolve) => setImmediate(resolve));

const dialogs = await import("../../src/web/quellin/dialogs.js");

const byId = (id) => document.getElementById(id);
const all = (id) => document.body.children.filter((c) => c.id === id);

test("About is built once, shows the version learnt since, and never navigates for its links", () => {
  setAppVersion("");
  dialogs.showAboutDialog();
  const dialog = byId("qnAboutDialog");
  assert.ok(dialog.open);
  assert.equal(dialog.tagName, "DIALOG");
  assert.ok(dialog.classList.contains("qn-modal"));
  assert.equal(document.body.lastElementChild, dialog);
  assert.equal(byId("qnAboutVersion").textContent, "");
  assert.equal(dialog.querySelector(".qn-pill").textContent, "Version ");
  assert.equal(dialog.querySelector(".qn-about-wordmark").src, "../brand/logo.png");
  assert.equal(dialog.querySelector(".qn-about-avatar").alt, "Arlen Merrow");
  assert.equal(dialog.querySelectorAll(".qn-chip").length, 2);
  assert.equal(dialog.querySelectorAll(".qn-about-card p").length, 2);

  dialog.querySelector(".qn-modal-x").click();
  assert.ok(!dialog.open);

  setAppVersion("1.4.1");
  dialogs.showAboutDialog();
  dialogs.showAboutDialog(); // a second request while open is harmless
  assert.equal(all("qnAboutDialog").length, 1);
  assert.ok(dialog.open);
  assert.equal(dialog.querySelector(".qn-pill").textContent, "Version 1.4.1");

  const site = byId("qnAboutSite");
  assert.equal(site.textContent, "Visit quellin.appupdates & new versions");
  const siteClick = fire(site, "click");
  const donateClick = fire(byId("qnAboutDonate").querySelector("img"), "click");
  assert.ok(siteClick.defaultPrevented && donateClick.defaultPrevented);
  assert.deepEqual(calls.slice(-2), [
    ["openExternal", "https://quellin.app/"],
    ["openExternal", "https://quellin.app/donate.html"],
  ]);
  assert.ok(dialog.open);
  dialog.close();
});

test("only a press and click on the backdrop close a dialog", () => {
  dialogs.showAboutDialog();
  const dialog = byId("qnAboutDialog");
  const insideTargets = [".qn-about-hero", ".qn-about-card", ".qn-pill", ".qn-about-body"];
  for (const selector of insideTargets) {
    const target = dialog.querySelector(selector);
    fire(target, "pointerdown");
    fire(target, "click");
    assert.ok(dialog.open, selector);
  }
  // A drag that starts inside the box and ends over the backdrop.
  fire(dialog.querySelector(".qn-about-card p"), "pointerdown");
  fire(dialog, "click");
  assert.ok(dialog.open);

  fire(dialog, "pointerdown");
  fire(dialog, "click");
  assert.ok(!dialog.open);
});

test("Special Thanks closes with its footer button", () => {
  dialogs.showThanksDialog();
  const dialog = byId("qnThanksDialog");
  assert.ok(dialog.open);
  assert.equal(dialog.querySelector("h2").textContent, "Special Thanks");
  assert.equal(dialog.querySelectorAll(".qn-thanks-box p").length, 2);
  dialog.querySelector(".qn-modal-footer button").click();
  assert.ok(!dialog.open);
  dialogs.showThanksDialog();
  assert.equal(all("qnThanksDialog").length, 1);
  dialog.close();
});

test("the License dialog loads the licence text once, showing Loading… until it arrives", async () => {
  let release;
  answer = () =>
    new Promise((resolve) => {
      release = () =>
        resolve({
          ok: true,
          status: 200,
          text: async () => "  Apache License\n<b>END OF TERMS AND CONDITIONS</b>\n",
        });
    });
  dialogs.showLicenseDialog();
  const dialog = byId("qnLicenseDialog");
  const pre = dialog.querySelector(".qn-license-text");
  assert.equal(pre.tagName, "PRE");
  assert.equal(pre.textContent, "Loading…");
  assert.deepEqual(fetched, ["../LICENSE.pdfjs.txt"]);
  release();
  await settle();
  assert.equal(pre.textContent, "  Apache License\n<b>END OF TERMS AND CONDITIONS</b>\n");
  assert.equal(pre.children.length, 0, "the text is set as text");

  dialog.querySelector(".qn-modal-footer button").click();
  dialogs.showLicenseDialog();
  assert.equal(fetched.length, 1);
  assert.equal(all("qnLicenseDialog").length, 1);
  dialog.close();
});

test("a licence that cannot be read points to the file instead", async () => {
  const cases = [
    ["network failure", () => Promise.reject(new TypeError("Load failed"))],
    [
      "missing file",
      () => Promise.resolve({ ok: false, status: 404, text: async () => "Not Found" }),
    ],
  ];
  for (const [name, fails] of cases) {
    // A fresh copy of the module builds its own dialog.
    const fresh = await import(`../../src/web/quellin/dialogs.js?${encodeURIComponent(name)}`);
    answer = fails;
    fresh.showLicenseDialog();
    await settle();
    const pre = document.body.lastElementChild.querySelector(".qn-license-text");
    assert.equal(pre.textContent, "See LICENSE.pdfjs.txt in the application folder.", name);
  }
});

test("each dialog is named by its title and gives focus back to where it was when it closes", () => {
  const viewer = document.createElement("div");
  viewer.id = "viewerContainer";
  const opener = document.createElement("button");
  document.body.append(viewer, opener);
  const cases = [
    [dialogs.showAboutDialog, "qnAboutDialog", "About Quellin PDF"],
    [dialogs.showThanksDialog, "qnThanksDialog", "Special Thanks"],
    [dialogs.showLicenseDialog, "qnLicenseDialog", "Licenses & attribution"],
  ];
  answer = () => Promise.resolve({ ok: true, status: 200, text: async () => "text" });
  for (const [show, id, title] of cases) {
    opener.focus();
    show();
    const dialog = byId(id);
    const heading = byId(dialog.getAttribute("aria-labelledby"));
    assert.equal(heading?.textContent, title, id);
    assert.ok(dialog.contains(heading));
    document.body.focus?.();
    dialog.close();
    assert.equal(document.activeElement, opener, id);

    // The element that opened it is gone (a menu row): the document takes focus.
    const row = document.createElement("button");
    document.body.append(row);
    row.focus();
    show();
    row.remove();
    dialog.close();
    assert.equal(document.activeElement, viewer, id);
  }
  const licence = byId("qnLicenseDialog").querySelector(".qn-license-text");
  assert.equal(licence.tabIndex, 0);
  viewer.remove();
  opener.remove();
});
