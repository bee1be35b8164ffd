// Keyboard focus for the application's own controls: the rules that move
// focus through a row or column of items (menus, the menu bar, the tab strip)
// and the place focus goes back to when a menu, a dialog or an element under
// focus goes away. The move rules are pure, so they are tested without a page.

// The element that takes focus when nothing better is left: pdf.js's scroll
// container, where the arrow and page keys scroll the document.
export const FALLBACK_FOCUS_ID = "viewerContainer";

const NEXT = { vertical: "ArrowDown", horizontal: "ArrowRight" };
const PREVIOUS = { vertical: "ArrowUp", horizontal: "ArrowLeft" };

function firstUsable(usable, from, step) {
  const count = usable.length;
  for (let n = 0; n < count; n += 1) {
    const index = (((from + step * n) % count) + count) % count;
    if (usable[index]) {
      return index;
    }
  }
  return -1;
}

// The index of the item that `key` moves focus to, among items of which
// `usable[i]` says whether item i can take focus, or -1 when the key is not a
// move (or nothing can take focus). `current` is the focused item's index, or
// -1 when none is. Moves wrap around both ends and skip unusable items; Home
// and End go to the first and the last usable item.
export function moveIndex(key, current, usable, { orientation = "vertical" } = {}) {
  const count = usable.length;
  if (count === 0) {
    return -1;
  }
  switch (key) {
    case NEXT[orientation]:
      return firstUsable(usable, current < 0 ? 0 : current + 1, 1);
    case PREVIOUS[orientation]:
      return firstUsable(usable, current < 0 ? count - 1 : current - 1, -1);
    case "Home":
      return firstUsable(usable, 0, 1);
    case "End":
      return firstUsable(usable, count - 1, -1);
    default:
      return -1;
  }
}

// Type-ahead in a menu: the index of the next usable item after `current`
// whose label begins with the typed character (ignoring case and leading
// spaces), wrapping around; -1 when there is none or `key` is not one
// printable character.
export function indexByLetter(key, current, labels, usable) {
  if (typeof key !== "string" || [...key].length !== 1 || key.trim() === "") {
    return -1;
  }
  const wanted = key.toLocaleLowerCase();
  const count = labels.length;
  for (let n = 1; n <= count; n += 1) {
    const index = (((current + n) % count) + count) % count;
    if (usable[index] && (labels[index] ?? "").trim().toLocaleLowerCase().startsWith(wanted)) {
      return index;
    }
  }
  return -1;
}

// Shift+F10 or the Menu key: the keys that open a context menu for the
// element under focus.
export function isContextMenuKey(event) {
  return (
    event.key === "ContextMenu" ||
    (event.key === "F10" &&
      Boolean(event.shiftKey) &&
      !event.ctrlKey &&
      !event.altKey &&
      !event.metaKey)
  );
}

function canTakeFocus(element) {
  return Boolean(
    element?.isConnected &&
    typeof element.focus === "function" &&
    !element.disabled &&
    !element.closest?.("[hidden], .hidden, [inert]"),
  );
}

// Gives focus back to `element` when it is still in the page and can take
// it, and otherwise to the document's scroll container, so that focus never
// falls to the page body when what held it goes away. Returns the element
// that got focus, or null.
export function restoreFocus(element) {
  const target = canTakeFocus(element)
    ? element
    : globalThis.document?.getElementById(FALLBACK_FOCUS_ID);
  if (!canTakeFocus(target)) {
    return null;
  }
  target.focus({ preventScroll: true });
  return target;
}

// The element that holds focus now, or null when it is the page body (or
// nothing): the place to come back to after a menu or dialog closes.
export function focusedElement() {
  const doc = globalThis.document;
  const active = doc?.activeElement ?? null;
  return active && active !== doc.body && active !== doc.documentElement ? active : null;
}

// The button that opened the popup `element` sits in (a menu, a list of
// options, a tool's settings): the control with aria-haspopup whose
// aria-controls names the nearest such ancestor of `element`. Null when there
// is none; a panel that is not a popup (the find bar) has none, so focus
// leaving it goes back to the document.
export function openerOf(element) {
  const doc = globalThis.document;
  for (let node = element?.parentElement; node; node = node.parentElement) {
    if (node.id && /^[\w-]+$/.test(node.id)) {
      const opener = doc?.querySelector(`[aria-controls~="${node.id}"]`);
      if (opener && (opener.getAttribute("aria-haspopup") ?? "false") !== "false") {
        return opener;
      }
    }
  }
  return null;
}

// Keeps focus off the page body: when the element that had focus is blurred
// away (hidden, disabled) or the window comes back from a native dialog with
// nothing focused, focus goes to the button that opened the popup the element
// was in (a menu closed under the focus goes back to its button), else to the
// document's scroll container, so the keyboard keeps working. Checked once
// the current event has run its course, so that code moving focus on purpose
// goes first; the web view may blur a hidden element only after that code has
// looked. (An element removed from the page loses focus without any event:
// the code that removes a focused element puts focus somewhere itself.)
export function installFocusKeeper(win = globalThis.window) {
  const doc = win?.document;
  if (!doc) {
    return;
  }
  let pending = false;
  let left = null;
  const check = (event) => {
    if (event?.type === "focusout") {
      left = event.target;
    }
    if (pending) {
      return;
    }
    pending = true;
    setTimeout(() => {
      pending = false;
      const active = doc.activeElement;
      const lost = !active || active === doc.body || active === doc.documentElement;
      if (lost && (typeof doc.hasFocus !== "function" || doc.hasFocus())) {
        restoreFocus(openerOf(left));
      }
      left = null;
    }, 0);
  };
  doc.addEventListener("focusout", check);
  win.addEventListener("focus", check);
}
