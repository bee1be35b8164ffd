// The DOM fake installs `document` as a global.
import assert from "node:assert/strict";
import test from "node:test";

import { installDom } from "./lib/fake-dom.mjs";

installDom();
const { indexByLetter, isContextMenuKey, moveIndex, restoreFocus } =
  await import("../../src/web/quellin/focus.js");

test("arrow keys, Home and End move through usable items, wrapping and skipping the rest", () => {
  // Items 1 and 4 cannot take focus (a disabled row, a separator).
  const usable = [true, false, true, true, false];
  const cases = [
    // key, from, orientation, expected
    ["ArrowDown", 0, "vertical", 2],
    ["ArrowDown", 3, "vertical", 0],
    ["ArrowUp", 2, "vertical", 0],
    ["ArrowUp", 0, "vertical", 3],
    ["ArrowDown", -1, "vertical", 0],
    ["ArrowUp", -1, "vertical", 3],
    ["Home", 3, "vertical", 0],
    ["End", 0, "vertical", 3],
    ["ArrowRight", 0, "horizontal", 2],
    ["ArrowLeft", 0, "horizontal", 3],
    // Keys of the other orientation and other keys are not moves.
    ["ArrowRight", 0, "vertical", -1],
    ["ArrowDown", 0, "horizontal", -1],
    ["Enter", 0, "vertical", -1],
  ];
  for (const [key, from, orientation, expected] of cases) {
    assert.equal(moveIndex(key, from, usable, { orientation }), expected, `${key} from ${from}`);
  }
  assert.equal(moveIndex("ArrowDown", 0, []), -1);
  assert.equal(moveIndex("ArrowDown", 0, [false, false]), -1);
  assert.equal(moveIndex("ArrowDown", 0, [true]), 0);
});

test("a typed letter goes to the next usable item that begins with it", () => {
  const labels = ["Open…", "Save", "Save As…", "Sanitize Document…", "  print…"];
  const usable = [true, true, false, true, true];
  const cases = [
    ["s", 0, 1],
    ["S", 1, 3], // skips the unusable "Save As…"
    ["s", 3, 1], // wraps
    ["p", 0, 4], // leading spaces do not count
    ["x", 0, -1],
    [" ", 0, -1],
    ["Enter", 0, -1],
  ];
  for (const [key, from, expected] of cases) {
    assert.equal(indexByLetter(key, from, labels, usable), expected, `${key} from ${from}`);
  }
});

test("Shift+F10 and the Menu key ask for a context menu; other F10s do not", () => {
  const cases = [
    [{ key: "ContextMenu" }, true],
    [{ key: "F10", shiftKey: true }, true],
    [{ key: "F10" }, false],
    [{ key: "F10", shiftKey: true, ctrlKey: true }, false],
    [{ key: "Enter", shiftKey: true }, false],
  ];
  for (const [event, expected] of cases) {
    assert.equal(isContextMenuKey(event), expected, JSON.stringify(event));
  }
});

test("focus goes back to an element still in the page, else to the document's scroll container", () => {
  const viewer = document.createElement("div");
  viewer.id = "viewerContainer";
  const button = document.createElement("button");
  document.body.append(viewer, button);
  assert.equal(restoreFocus(button), button);
  assert.equal(document.activeElement, button);
  button.disabled = true;
  assert.equal(restoreFocus(button), viewer);
  const gone = document.createElement("button");
  assert.equal(restoreFocus(gone), viewer);
  assert.equal(restoreFocus(null), viewer);
  viewer.remove();
  document.body.focus?.();
  assert.equal(restoreFocus(null), null);
});

test("focus that falls to the page body goes to the document once the event is over", async () => {
  const { installFocusKeeper } = await import("../../src/web/quellin/focus.js");
  const { fire } = await import("./lib/fake-dom.mjs");
  const viewer = document.createElement("div");
  viewer.id = "viewerContainer";
  const row = document.createElement("button");
  const other = document.createElement("button");
  document.body.append(viewer, row, other);
  installFocusKeeper(window);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

  // The focused control is hidden, and the web view blurs it.
  row.focus();
  document.activeElement = document.body;
  fire(row, "focusout");
  await settle();
  assert.equal(document.activeElement, viewer);

  // Focus moved on purpose in the same event stays where it was put.
  other.focus();
  fire(other, "focusout");
  row.focus();
  await settle();
  assert.equal(document.activeElement, row);

  // Back from a native dialog with nothing focused.
  document.activeElement = document.body;
  fire(window, "focus");
  await settle();
  assert.equal(document.activeElement, viewer);

  // A menu closed under the focus: its item is blurred once the menu is
  // hidden, and focus goes back to the button that opened it; to the
  // document when that button cannot take focus, or when what closed is a
  // panel (no popup) such as the find bar.
  const opener = document.createElement("button");
  opener.setAttribute("aria-controls", "other-panel menu");
  const menu = document.createElement("div");
  menu.id = "menu";
  const item = document.createElement("button");
  menu.append(item);
  document.body.append(opener, menu);
  for (const [popup, disabled, expected] of [
    ["listbox", false, opener],
    ["listbox", true, viewer],
    [null, false, viewer],
  ]) {
    if (popup) {
      opener.setAttribute("aria-haspopup", popup);
    } else {
      opener.removeAttribute("aria-haspopup");
    }
    opener.disabled = disabled;
    item.focus();
    document.activeElement = document.body;
    fire(item, "focusout");
    await settle();
    assert.equal(document.activeElement, expected, `popup ${popup}, opener disabled: ${disabled}`);
  }
  for (const element of [viewer, other, row, opener, menu]) {
    element.remove();
  }
});
