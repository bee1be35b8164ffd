// The DOM fake installs `document` as a global.
import assert from "node:assert/strict";
import test from "node:test";

import { fire, installDom } from "./lib/fake-dom.mjs";

installDom();
const { ariaKeyShortcut, focusMenuRow, handleMenuKeydown } =
  await import("../../src/web/quellin/menu-keys.js");

// A pop-up as the menus build it: rows are buttons, separators are not.
function popup(rows) {
  const menu = document.createElement("div");
  for (const row of rows) {
    if (row === null) {
      const separator = document.createElement("div");
      separator.className = "qn-menu-sep";
      menu.append(separator);
      continue;
    }
    const button = document.createElement("button");
    button.className = "qn-menu-item";
    button.disabled = row.disabled === true;
    const label = document.createElement("span");
    label.className = "qn-menu-label";
    label.textContent = row.label;
    button.append(label);
    menu.append(button);
  }
  document.body.append(menu);
  return menu;
}

const focusedLabel = () => document.activeElement.querySelector(".qn-menu-label")?.textContent;

test("rows are walked with arrows, Home, End and letters; disabled rows and separators are skipped", () => {
  const menu = popup([
    { label: "Open…" },
    null,
    { label: "Save", disabled: true },
    { label: "Save As…" },
    { label: "Print…" },
  ]);
  const closed = [];
  const options = { close: (why) => closed.push(why) };
  assert.equal(focusMenuRow(menu).textContent, "Open…");
  assert.equal(focusMenuRow(menu, { last: true }).textContent, "Print…");
  const cases = [
    ["ArrowDown", "Open…"], // wraps from the last row
    ["ArrowDown", "Save As…"],
    ["ArrowUp", "Open…"],
    ["End", "Print…"],
    ["Home", "Open…"],
    ["s", "Save As…"],
    ["p", "Print…"],
    ["o", "Open…"],
  ];
  for (const [key, expected] of cases) {
    const event = fire(document.activeElement, "keydown", { key });
    assert.equal(handleMenuKeydown(event, menu, options), true, key);
    assert.equal(focusedLabel(), expected, key);
    assert.equal(event.defaultPrevented, true);
  }
  // Keys that are not the menu's pass on: Enter and Space click the row
  // natively, shortcuts with modifiers belong to the page.
  for (const fields of [
    { key: "Enter" },
    { key: " " },
    { key: "s", ctrlKey: true },
    { key: "z" },
  ]) {
    const event = fire(document.activeElement, "keydown", fields);
    assert.equal(handleMenuKeydown(event, menu, options), false, JSON.stringify(fields));
    assert.equal(event.defaultPrevented, false);
  }
  assert.deepEqual(closed, []);
  menu.remove();
});

test("Escape and Tab close the menu; Left and Right switch menus only where there is a bar", () => {
  const menu = popup([{ label: "About Quellin PDF" }, { label: "Version", disabled: true }]);
  const log = [];
  const bar = {
    close: (why) => log.push(["close", why]),
    switchMenu: (s) => log.push(["switch", s]),
  };
  focusMenuRow(menu);
  for (const fields of [
    { key: "Escape" },
    { key: "Tab" },
    { key: "Unidentified", code: "Tab" }, // Shift+Tab in WebKitGTK
    { key: "ArrowLeft" },
    { key: "ArrowRight" },
  ]) {
    handleMenuKeydown(fire(document.activeElement, "keydown", fields), menu, bar);
  }
  assert.deepEqual(log, [
    ["close", "escape"],
    ["close", "tab"],
    ["close", "tab"],
    ["switch", -1],
    ["switch", 1],
  ]);
  const context = fire(document.activeElement, "keydown", { key: "ArrowRight" });
  assert.equal(handleMenuKeydown(context, menu, { close: () => {} }), false);

  const empty = popup([{ label: "Delete", disabled: true }]);
  assert.equal(focusMenuRow(empty), null);
  menu.remove();
  empty.remove();
});

test("shortcut texts become aria-keyshortcuts values", () => {
  const cases = [
    ["Ctrl+O", "Control+O"],
    ["Ctrl+Shift+S", "Control+Shift+S"],
    ["⇧⌘S", "Shift+Meta+S"],
    ["⌘W", "Meta+W"],
    ["Del", "Delete"],
    ["", null],
    [undefined, null],
  ];
  for (const [text, expected] of cases) {
    assert.equal(ariaKeyShortcut(text), expected, String(text));
  }
});
