// The DOM fake installs `document` as a global.
import assert from "node:assert/strict";
import test, { beforeEach } from "node:test";

import { fire, installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";
import { FAKED, calls, resetFakes, setTabs, state } from "./lib/page-fakes.mjs";

fakeModules(new URL("./lib/page-fakes.mjs", import.meta.url), FAKED);
installDom();
const { createEmptyState, createTabBar, renderTabBar } =
  await import("../../src/web/quellin/tabbar.js");

const bar = createTabBar();
document.body.append(bar);

const TABS = [
  { id: 1, path: "/home/ann/Report.pdf", name: "Report.pdf" },
  {
    id: 2,
    path: "/home/ann/<b>bold</b> & co.pdf",
    name: "<b>bold</b> & co.pdf",
    bookmarksDirty: true,
  },
  { id: 3, path: "/tmp/Scan 2.pdf", name: "Scan 2.pdf", bookmarksDirty: false },
];

beforeEach(() => {
  resetFakes();
  setTabs(TABS, 2);
});

test("with no tab the strip holds only the open button", () => {
  for (const mac of [false, true]) {
    setTabs([]);
    state.mac = mac;
    renderTabBar();
    assert.equal(bar.children.length, 1);
    const add = bar.firstElementChild;
    assert.equal(add.tagName, "BUTTON");
    assert.equal(add.className, "qn-tab-add");
    assert.equal(add.textContent, "+");
    assert.equal(add.title, mac ? "Open PDF (⌘O)" : "Open PDF (Ctrl+O)");
    assert.equal(add.getAttribute("aria-label"), "Open PDF");
    add.click();
  }
  assert.deepEqual(calls, [["pickAndOpen"], ["pickAndOpen"]]);
});

test("each tab shows its name as text, its path as tooltip, and its active and dirty marks", () => {
  renderTabBar();
  renderTabBar(); // rebuilt from nothing, never appended twice
  const tabs = bar.children.slice(0, -1);
  assert.equal(bar.children.length, 4);
  assert.deepEqual(
    tabs.map((t) => [t.className, t.title]),
    [
      ["qn-tab", "/home/ann/Report.pdf"],
      ["qn-tab qn-active qn-dirty", "/home/ann/<b>bold</b> & co.pdf (unsaved bookmark changes)"],
      ["qn-tab", "/tmp/Scan 2.pdf"],
    ],
  );
  const name = tabs[1].firstElementChild;
  assert.equal(name.className, "qn-tab-name");
  assert.equal(name.textContent, "<b>bold</b> & co.pdf");
  assert.equal(name.children.length, 0);
  const close = tabs[1].children[1];
  assert.equal(close.className, "qn-tab-close");
  assert.equal(close.textContent, "×");
  assert.equal(close.getAttribute("aria-label"), "Close <b>bold</b> & co.pdf");
  assert.equal(close.title, "");
});

test("a click activates, the × and a middle click close without activating", () => {
  renderTabBar();
  const [first, second, third] = bar.children;
  first.querySelector(".qn-tab-name").click();
  second.querySelector(".qn-tab-close").click();
  fire(third, "auxclick", { button: 1 });
  fire(third, "auxclick", { button: 2 });
  assert.deepEqual(calls, [
    ["activateTab", 1],
    ["closeTab", 2],
    ["closeTab", 3],
  ]);
});

test("the strip is a tab list: one tab per file, selected when active, the unsaved mark in its name", () => {
  renderTabBar();
  assert.equal(bar.getAttribute("role"), "tablist");
  assert.equal(bar.getAttribute("aria-label"), "Open documents");
  const names = bar.querySelectorAll(".qn-tab-name");
  assert.deepEqual(
    names.map((n) => [
      n.getAttribute("role"),
      n.getAttribute("aria-label"),
      n.getAttribute("aria-selected"),
      n.tabIndex,
    ]),
    [
      ["tab", "Report.pdf", "false", -1],
      ["tab", "<b>bold</b> & co.pdf, unsaved changes", "true", 0],
      ["tab", "Scan 2.pdf", "false", -1],
    ],
  );
  // The wrapper is presentational, so the close button is not swallowed by
  // the tab, and only the tab in the Tab order has its close button there.
  assert.deepEqual(
    bar.querySelectorAll(".qn-tab").map((t) => t.getAttribute("role")),
    ["presentation", "presentation", "presentation"],
  );
  assert.deepEqual(
    bar.querySelectorAll(".qn-tab-close").map((c) => c.tabIndex),
    [-1, 0, -1],
  );
});

test("keys on a tab: arrows, Home and End move focus without switching; Enter, Space and Delete act on the focused tab", () => {
  renderTabBar();
  const name = (i) => bar.querySelectorAll(".qn-tab-name")[i];
  const key = (k, fields = {}) => fire(document.activeElement, "keydown", { key: k, ...fields });
  name(1).focus();
  const cases = [
    ["ArrowRight", 2],
    ["ArrowRight", 0], // wraps
    ["ArrowLeft", 2],
    ["Home", 0],
    ["End", 2],
  ];
  for (const [k, expected] of cases) {
    const event = key(k);
    assert.equal(document.activeElement, name(expected), k);
    assert.equal(event.defaultPrevented, true);
    assert.deepEqual(
      bar.querySelectorAll(".qn-tab-name").map((n) => n.tabIndex),
      [0, 1, 2].map((i) => (i === expected ? 0 : -1)),
    );
  }
  assert.deepEqual(calls, []);
  key("Enter");
  key(" ");
  key("Delete");
  // With a modifier, an arrow belongs to someone else (Ctrl+W is the
  // keyboard module's).
  key("ArrowLeft", { ctrlKey: true });
  assert.equal(document.activeElement, name(2));
  bar.querySelectorAll(".qn-tab-close")[2].focus();
  key("Delete");
  key("Enter"); // a close button's Enter is its own click
  assert.deepEqual(calls, [
    ["activateTab", 3],
    ["activateTab", 3],
    ["closeTab", 3],
    ["closeTab", 3],
  ]);
});

test("focus in the strip survives a render: on the same tab, else on the active tab, else on the open button", () => {
  renderTabBar();
  const focusName = (id) =>
    bar
      .querySelectorAll(".qn-tab-name")
      .find((n) => n.parentElement.getAttribute("data-tab-id") === String(id))
      .focus();
  const focusedId = () => document.activeElement.parentElement.getAttribute("data-tab-id");

  focusName(3);
  renderTabBar();
  assert.equal(document.activeElement.className, "qn-tab-name");
  assert.equal(focusedId(), "3");
  assert.equal(document.activeElement.tabIndex, 0);

  bar.querySelectorAll(".qn-tab-close")[2].focus();
  renderTabBar();
  assert.equal(document.activeElement.className, "qn-tab-close");
  assert.equal(focusedId(), "3");

  // Tab 3 closed: focus goes to the active tab.
  setTabs(TABS.slice(0, 2), 2);
  renderTabBar();
  assert.equal(document.activeElement.className, "qn-tab-name");
  assert.equal(focusedId(), "2");

  setTabs([]);
  renderTabBar();
  assert.equal(document.activeElement.className, "qn-tab-add");

  // Focus outside the strip stays where it is.
  const outside = document.createElement("button");
  document.body.append(outside);
  outside.focus();
  setTabs(TABS, 1);
  renderTabBar();
  assert.equal(document.activeElement, outside);
  outside.remove();
});

test("rendering without the strip in the page does nothing", () => {
  bar.remove();
  assert.doesNotThrow(renderTabBar);
  document.body.append(bar);
});

test("the empty state shows the icon, the name and the open hint", () => {
  for (const [mac, hint] of [
    [false, "Drop a PDF here, or press Ctrl+O to open"],
    [true, "Drop a PDF here, or press ⌘O to open"],
  ]) {
    state.mac = mac;
    const empty = createEmptyState();
    assert.equal(empty.id, "quellinEmptyState");
    const [img, title, hintEl] = empty.children;
    assert.equal(img.tagName, "IMG");
    assert.equal(img.src, "../brand/icon.png");
    assert.equal(img.alt, "");
    assert.equal(img.hasAttribute("alt"), true);
    assert.deepEqual([title.className, title.textContent], ["qn-title", "Quellin PDF"]);
    assert.deepEqual([hintEl.className, hintEl.textContent], ["qn-hint", hint]);
  }
});
