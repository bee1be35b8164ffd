// The DOM fake installs `window` and `document` as globals.
import assert from "node:assert/strict";
import test, { beforeEach } from "node:test";

import { fire, installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";
import { FAKED, calls, resetFakes, setAppVersion, setTabs, state } from "./lib/page-fakes.mjs";

fakeModules(new URL("./lib/page-fakes.mjs", import.meta.url), FAKED);
installDom();
const menus = await import("../../src/web/quellin/menus.js");

const bar = menus.buildMenuBar();
const tabBar = document.createElement("div");
bar.append(tabBar);
document.body.append(bar);
const viewerArea = document.createElement("div");
document.body.append(viewerArea);

const menuButton = (name) =>
  bar.querySelectorAll(".qn-menu-btn").find((b) => b.textContent === name);
const popup = () => bar.querySelector(".qn-menu-popup");
const rowsShown = () =>
  popup()
    .children.filter((c) => c.classList.contains("qn-menu-item"))
    .map((item) => ({
      label: item.querySelector(".qn-menu-label").textContent,
      enabled: !item.disabled,
      check: item.querySelector(".qn-menu-check").textContent,
      shortcut: item.querySelector(".qn-menu-shortcut")?.textContent,
    }));
const item = (label) =>
  popup()
    .querySelectorAll(".qn-menu-item")
    .find((i) => i.querySelector(".qn-menu-label").textContent === label);

// pdf.js's secondary toolbar buttons, as the viewer page has them.
function addToolButtons({ skip = [], labels = {} } = {}) {
  const toolbar = document.createElement("div");
  for (const entry of menus.TOOLS_MENU.filter(Boolean)) {
    const [id, fallback] = entry;
    if (skip.includes(id)) {
      continue;
    }
    const button = document.createElement("button");
    button.id = id;
    const span = document.createElement("span");
    span.textContent = labels[id] ?? `  ${fallback} `;
    button.append(span);
    button.addEventListener("click", () => calls.push(["pdfjs", id]));
    toolbar.append(button);
  }
  document.body.append(toolbar);
  return toolbar;
}

beforeEach(() => {
  menus.closeMenu();
  resetFakes();
  for (const child of document.body.children) {
    if (child !== bar && child !== viewerArea) {
      child.remove();
    }
  }
});

test("the bar holds File, Tools and About as buttons with closed pop-ups", () => {
  assert.equal(bar.id, "quellinMenuBar");
  assert.equal(bar.getAttribute("role"), null);
  const menubar = bar.querySelector(".qn-menubar");
  assert.equal(menubar.getAttribute("role"), "menubar");
  assert.equal(menubar.getAttribute("aria-label"), "Menu bar");
  const wrappers = bar.querySelectorAll(".qn-menu");
  assert.deepEqual(
    wrappers.map((w) => w.firstElementChild.textContent),
    ["File", "Tools", "About"],
  );
  for (const w of wrappers) {
    const button = w.firstElementChild;
    assert.equal(button.tagName, "BUTTON");
    assert.equal(button.type, "button");
    assert.equal(button.getAttribute("aria-haspopup"), "menu");
    assert.equal(button.getAttribute("role"), "menuitem");
    assert.equal(button.getAttribute("aria-expanded"), "false");
  }
  assert.equal(popup(), null);
});

test("enabled states follow the tab and the loaded document", () => {
  const toolbar = addToolButtons();
  const cases = [
    {
      name: "no tab",
      tab: false,
      loaded: false,
      file: [true, false, false, false, false, false, true],
      tools: false,
    },
    {
      name: "tab loading",
      tab: true,
      loaded: false,
      file: [true, true, true, true, true, true, true],
      tools: false,
    },
    {
      name: "document loaded",
      tab: true,
      loaded: true,
      file: [true, true, true, true, true, true, true],
      tools: true,
    },
  ];
  for (const c of cases) {
    setTabs(c.tab ? [{ id: 1, path: "/a.pdf", name: "a.pdf" }] : [], c.tab ? 1 : null);
    state.viewer = { pdfDocument: c.loaded ? {} : null };
    menuButton("File").click();
    assert.deepEqual(
      rowsShown().map((r) => r.label),
      ["Open…", "Save", "Save As…", "Sanitize Document…", "Print…", "Close Tab", "Exit"],
    );
    assert.deepEqual(
      rowsShown().map((r) => r.enabled),
      c.file,
      c.name,
    );
    menuButton("Tools").click();
    assert.equal(rowsShown().length, 16);
    assert.ok(
      rowsShown().every((r) => r.enabled === c.tools),
      c.name,
    );
    menuButton("About").click();
    assert.deepEqual(
      rowsShown().map((r) => r.enabled),
      [true, true, false, true, true],
      c.name,
    );
    menus.closeMenu();
  }
  toolbar.remove();
});

test("File rows show their shortcuts, in the macOS form on macOS", () => {
  for (const [mac, expected] of [
    [false, ["Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", undefined, "Ctrl+P", "Ctrl+W", undefined]],
    [true, ["⌘O", "⌘S", "⇧⌘S", undefined, "⌘P", "⌘W", undefined]],
  ]) {
    state.mac = mac;
    menuButton("File").click();
    assert.deepEqual(
      rowsShown().map((r) => r.shortcut),
      expected,
    );
    menus.closeMenu();
  }
});

test("File rows run their commands after the menu has closed", async () => {
  setTabs([{ id: 7, path: "/a.pdf", name: "a.pdf" }], 7);
  const print = document.createElement("button");
  print.id = "printButton";
  print.addEventListener("click", () => calls.push(["print", menus.openMenuName()]));
  document.body.append(print);
  for (const [label, expected] of [
    ["Open…", ["pickAndOpen"]],
    ["Save", ["saveActiveTab"]],
    ["Save As…", ["saveActiveTabAs"]],
    ["Sanitize Document…", ["sanitizeActiveTab"]],
    ["Print…", ["print", null]],
    ["Close Tab", ["closeTab", 7]],
    ["Exit", ["closeWindow"]],
  ]) {
    calls.length = 0;
    menuButton("File").click();
    item(label).click();
    assert.equal(popup(), null, label);
    assert.deepEqual(calls, [expected], label);
  }
  // The Exit row's failed close request is swallowed, not left unhandled.
  await new Promise((resolve) => setImmediate(resolve));
});

test("a disabled row does nothing when clicked", () => {
  menuButton("File").click();
  item("Save").click();
  assert.deepEqual(calls, []);
  assert.notEqual(popup(), null);
});

test("Tools rows take pdf.js's labels, checks and buttons", () => {
  state.viewer = { pdfDocument: {} };
  addToolButtons({ skip: ["lastPage"], labels: { firstPage: "Erste Seite", pageRotateCw: "   " } });
  document.getElementById("cursorSelectTool").classList.add("toggled");
  document.getElementById("scrollVertical").classList.add("toggled");
  document.getElementById("spreadNone").classList.add("toggled");
  document.getElementById("firstPage").disabled = true;

  menuButton("Tools").click();
  const rows = rowsShown();
  assert.equal(popup().querySelectorAll(".qn-menu-sep").length, 7);
  const byLabel = Object.fromEntries(rows.map((r) => [r.label, r]));
  assert.equal(byLabel["Presentation Mode"].enabled, true);
  assert.equal(
    byLabel["Erste Seite"].enabled,
    true,
    "pdf.js's own disabled state is not consulted",
  );
  assert.equal(byLabel["Rotate Clockwise"].enabled, true, "a blank label falls back");
  assert.deepEqual(byLabel["Go to Last Page"], {
    label: "Go to Last Page",
    enabled: false,
    check: "",
    shortcut: undefined,
  });
  assert.deepEqual(
    rows.filter((r) => r.check === "✓").map((r) => r.label),
    ["Text Selection Tool", "Vertical Scrolling", "No Spreads"],
  );

  item("Hand Tool").click();
  assert.deepEqual(calls, [["pdfjs", "cursorHandTool"]]);
  // pdf.js moves the radio state; the next opening shows it.
  document.getElementById("cursorSelectTool").classList.remove("toggled");
  document.getElementById("cursorHandTool").classList.add("toggled");
  menuButton("Tools").click();
  assert.deepEqual(
    rowsShown()
      .filter((r) => r.check === "✓")
      .map((r) => r.label),
    ["Hand Tool", "Vertical Scrolling", "No Spreads"],
  );
});

test("the Tools menu ends with the Dark Pages toggle and its shortcut", () => {
  state.viewer = { pdfDocument: {} };
  menuButton("Tools").click();
  assert.deepEqual(rowsShown().at(-1), {
    label: "Dark Pages",
    enabled: true,
    check: "",
    shortcut: "Ctrl+Shift+D",
  });
  item("Dark Pages").click();
  assert.deepEqual(calls, [["toggleDarkPages"]]);
  state.dark = true;
  state.mac = true;
  menuButton("Tools").click();
  assert.deepEqual(rowsShown().at(-1), {
    label: "Dark Pages",
    enabled: true,
    check: "✓",
    shortcut: "⇧⌘D",
  });
  menus.closeMenu();
});

test("About rows: the version row reads the host's answer once it is known", () => {
  menuButton("About").click();
  assert.deepEqual(
    rowsShown().map((r) => r.label),
    ["About Quellin PDF", "Special Thanks", "Version", "Check for Updates…", "License Information"],
  );
  menus.closeMenu();

  setAppVersion("1.4.1");
  menuButton("About").click();
  assert.equal(rowsShown()[2].label, "Version 1.4.1");
  item("Check for Updates…").click();
  assert.deepEqual(calls.at(-1), ["openExternal", "https://quellin.app/download.html"]);
});

test("a click toggles a menu; hovering switches menus only while one is open", () => {
  const file = menuButton("File");
  const tools = menuButton("Tools");
  fire(tools, "pointerenter", { bubbles: false });
  assert.equal(menus.openMenuName(), null);

  file.click();
  assert.equal(menus.openMenuName(), "File");
  assert.ok(file.parentNode.classList.contains("qn-open"));
  assert.equal(file.getAttribute("aria-expanded"), "true");

  fire(tools, "pointerenter", { bubbles: false });
  assert.equal(menus.openMenuName(), "Tools");
  assert.equal(bar.querySelectorAll(".qn-menu-popup").length, 1);
  assert.equal(file.getAttribute("aria-expanded"), "false");
  assert.ok(!file.parentNode.classList.contains("qn-open"));

  tools.click();
  assert.equal(menus.openMenuName(), null);
  assert.equal(popup(), null);
});

test("a press outside the header strip closes the menu; a press on a tab does not", () => {
  menuButton("File").click();
  fire(tabBar, "pointerdown");
  assert.equal(menus.openMenuName(), "File");
  fire(viewerArea, "pointerdown");
  assert.equal(menus.openMenuName(), null);
});

test("Escape closes only the menu; without an open menu it passes on", () => {
  const seen = [];
  const other = () => seen.push("window");
  window.addEventListener("keydown", other, true);
  document.addEventListener("keydown", () => seen.push("document"));

  menuButton("File").click();
  const target = item("Open…");
  target.focus();
  const escape = fire(target, "keydown", { key: "Escape" });
  assert.equal(menus.openMenuName(), null);
  assert.ok(escape.defaultPrevented);
  assert.deepEqual(seen, []);
  assert.equal(document.activeElement, menuButton("File"), "focus returns to the menu button");

  const passing = fire(viewerArea, "keydown", { key: "Escape" });
  assert.ok(!passing.defaultPrevented);
  assert.deepEqual(seen, ["window", "document"]);
  window.removeEventListener("keydown", other, true);
});

// Keys as the window gets them, at the element that has focus.
const key = (k, fields = {}) => fire(document.activeElement, "keydown", { key: k, ...fields });
const focusedRow = () => document.activeElement.querySelector?.(".qn-menu-label")?.textContent;

test("F10 opens File at its first row; arrows walk rows and menus; Escape backs out one level at a time", () => {
  state.viewer = { pdfDocument: {} };
  setTabs([{ id: 1, path: "/a.pdf", name: "a.pdf" }], 1);
  const toolbar = addToolButtons();
  viewerArea.tabIndex = 0;
  viewerArea.focus();

  assert.ok(key("F10").defaultPrevented);
  assert.equal(menus.openMenuName(), "File");
  assert.equal(focusedRow(), "Open…");
  const walk = [
    ["ArrowDown", "Save"],
    ["End", "Exit"],
    ["ArrowDown", "Open…"],
    ["ArrowUp", "Exit"],
    ["s", "Save"],
  ];
  for (const [k, expected] of walk) {
    key(k);
    assert.equal(focusedRow(), expected, k);
  }
  key("ArrowRight");
  assert.equal(menus.openMenuName(), "Tools");
  assert.equal(focusedRow(), "Presentation Mode");
  key("ArrowLeft");
  key("ArrowLeft"); // wraps round to About
  assert.equal(menus.openMenuName(), "About");
  assert.equal(focusedRow(), "About Quellin PDF");

  key("Escape");
  assert.equal(menus.openMenuName(), null);
  assert.equal(document.activeElement, menuButton("About"));
  // Only the button last used is in the Tab order.
  assert.deepEqual(
    ["File", "Tools", "About"].map((n) => menuButton(n).tabIndex),
    [-1, -1, 0],
  );
  key("ArrowLeft");
  assert.equal(document.activeElement, menuButton("Tools"));
  assert.equal(menus.openMenuName(), null, "moving along a closed bar opens nothing");
  key("ArrowUp");
  assert.equal(focusedRow(), "Dark Pages", "Up on a closed menu opens it at its last row");
  key("Escape");
  key("Escape");
  assert.equal(document.activeElement, viewerArea, "the second Escape leaves the bar");

  // F10 inside the bar leaves it too.
  key("F10");
  assert.equal(menus.openMenuName(), "File");
  key("F10");
  assert.equal(menus.openMenuName(), null);
  assert.equal(document.activeElement, viewerArea);
  toolbar.remove();
});

test("a row chosen from the keyboard runs after focus is back where it was before the bar", () => {
  viewerArea.tabIndex = 0;
  viewerArea.focus();
  let focusedDuringAction = null;
  const print = document.createElement("button");
  print.id = "printButton";
  print.addEventListener("click", () => {
    focusedDuringAction = document.activeElement;
  });
  document.body.append(print);
  setTabs([{ id: 1, path: "/a.pdf", name: "a.pdf" }], 1);
  key("F10");
  key("p");
  assert.equal(focusedRow(), "Print…");
  document.activeElement.click(); // Enter on a button clicks it
  assert.equal(menus.openMenuName(), null);
  assert.equal(focusedDuringAction, viewerArea);
  assert.equal(document.activeElement, viewerArea);

  // Tab in an open menu closes it and leaves focus on its button, from where
  // Tab goes on.
  key("F10");
  const tab = key("Tab");
  assert.equal(menus.openMenuName(), null);
  assert.equal(tab.defaultPrevented, false);
  assert.equal(document.activeElement, menuButton("File"));
});

test("Alt alone moves focus onto the bar and off again; Alt with another key does not", () => {
  viewerArea.tabIndex = 0;
  viewerArea.focus();
  const altUp = () => fire(document.activeElement, "keyup", { key: "Alt" });
  key("Alt");
  key("f", { altKey: true });
  altUp();
  assert.equal(document.activeElement, viewerArea);
  key("Alt");
  altUp();
  assert.equal(document.activeElement, menuButton("File"));
  assert.equal(menus.openMenuName(), null);
  key("Alt");
  altUp();
  assert.equal(document.activeElement, viewerArea);
});

test("rows are named for screen readers: radio groups with their checked state, shortcuts as key names", () => {
  state.viewer = { pdfDocument: {} };
  setTabs([{ id: 1, path: "/a.pdf", name: "a.pdf" }], 1);
  const toolbar = addToolButtons();
  document.getElementById("cursorHandTool").classList.add("toggled");
  menuButton("Tools").click();
  assert.equal(popup().getAttribute("aria-labelledby"), menuButton("Tools").id);
  const rows = popup().querySelectorAll(".qn-menu-item");
  const described = Object.fromEntries(
    rows.map((r) => [
      r.querySelector(".qn-menu-label").textContent,
      [r.getAttribute("role"), r.getAttribute("aria-checked")],
    ]),
  );
  assert.deepEqual(described["Presentation Mode"], ["menuitem", null]);
  assert.deepEqual(described["Text Selection Tool"], ["menuitemradio", "false"]);
  assert.deepEqual(described["Hand Tool"], ["menuitemradio", "true"]);
  assert.deepEqual(described["Wrapped Scrolling"], ["menuitemradio", "false"]);
  assert.deepEqual(described["Odd Spreads"], ["menuitemradio", "false"]);
  assert.deepEqual(described["Document Properties…"], ["menuitem", null]);
  assert.ok(
    popup()
      .querySelectorAll(".qn-menu-sep")
      .every((s) => s.getAttribute("role") === "separator"),
  );
  menuButton("File").click();
  const save = item("Save As…");
  assert.equal(save.getAttribute("aria-keyshortcuts"), "Control+Shift+S");
  assert.equal(save.querySelector(".qn-menu-shortcut").getAttribute("aria-hidden"), "true");
  assert.equal(save.querySelector(".qn-menu-check").getAttribute("aria-hidden"), "true");
  assert.equal(save.querySelector(".qn-menu-label").getAttribute("aria-hidden"), null);
  menus.closeMenu();
  toolbar.remove();
});
