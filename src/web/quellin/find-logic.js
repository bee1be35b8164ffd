// The parts of Find All, link previews and link history that need no page:
// match excerpts, result grouping, list navigation, link destinations and the
// per-tab history of places links took the reader. The page modules
// (find-all.js, link-preview.js) do the drawing and talk to the viewer.

// Characters of context shown on each side of a match.
export const CONTEXT_CHARS = 40;

// Runs of white space (line ends included) read as one space.
const collapse = (text) => text.replace(/\s+/g, " ");

// The excerpt of `text` around the match at [index, index + length): the
// match itself and about `context` characters on each side, cut at a word
// boundary where one is near, white space collapsed, with an ellipsis where
// the excerpt stops short of the page text's ends.
export function excerpt(text, index, length, context = CONTEXT_CHARS) {
  const source = String(text ?? "");
  const start = Math.max(0, Math.min(index, source.length));
  const end = Math.max(start, Math.min(index + length, source.length));
  let from = Math.max(0, start - context);
  let to = Math.min(source.length, end + context);
  // Move inwards to the nearest space, unless that would lose more than a
  // third of the context.
  if (from > 0) {
    const space = source.indexOf(" ", from);
    if (space >= 0 && space < start && space - from < context / 3) {
      from = space + 1;
    }
  }
  if (to < source.length) {
    const space = source.lastIndexOf(" ", to);
    if (space >= end && to - space < context / 3) {
      to = space;
    }
  }
  return {
    before: (from > 0 ? "\u2026" : "") + collapse(source.slice(from, start)).trimStart(),
    match: collapse(source.slice(start, end)),
    after: collapse(source.slice(end, to)).trimEnd() + (to < source.length ? "\u2026" : ""),
  };
}

// The options of a search as the find bar has them; two searches with equal
// keys find the same matches.
export function searchKey({ query, caseSensitive, entireWord, matchDiacritics }) {
  return JSON.stringify([String(query ?? ""), !!caseSensitive, !!entireWord, !!matchDiacritics]);
}

// The index a key moves the list selection to, or null when the key does not
// move it. `count` rows; `current` is -1 when nothing is selected yet.
export function moveSelection(key, current, count, pageSize = 10) {
  if (count <= 0) {
    return null;
  }
  const last = count - 1;
  const clamp = (i) => Math.max(0, Math.min(last, i));
  switch (key) {
    case "ArrowDown":
      return current < 0 ? 0 : clamp(current + 1);
    case "ArrowUp":
      return current < 0 ? last : clamp(current - 1);
    case "PageDown":
      return clamp(current + pageSize);
    case "PageUp":
      return clamp(current - pageSize);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

// The rows a list of `count` rows of `rowHeight` pixels shows when scrolled
// to `scrollTop` in a view `viewHeight` pixels tall: [first, end), with
// `overscan` rows more on each side.
export function visibleRange(scrollTop, viewHeight, rowHeight, count, overscan = 5) {
  if (count <= 0 || rowHeight <= 0) {
    return [0, 0];
  }
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const end = Math.min(
    count,
    Math.ceil((scrollTop + Math.max(0, viewHeight)) / rowHeight) + overscan,
  );
  return [Math.min(first, end), end];
}

// The heading of the result list.
export function countLabel(count, { done = true, documents = 1 } = {}) {
  const matches = `${count.toLocaleString("en-US")} ${count === 1 ? "match" : "matches"}`;
  const where = documents > 1 ? ` in ${documents} documents` : "";
  return done ? `${matches}${where}` : `Searching\u2026 ${matches} so far`;
}

// What an internal link's address points at, from the `href` pdf.js gives
// the anchor: "#" and then the escaped name of a named destination, the
// escaped JSON of an explicit destination array, or view parameters such as
// "page=3". Returns { named } | { explicit } | { page } or null for anything
// else (web links, empty anchors, named actions).
export function parseLinkHref(href) {
  const text = String(href ?? "");
  const hash = text.indexOf("#");
  if (hash < 0) {
    return null;
  }
  let value;
  try {
    value = decodeURIComponent(text.slice(hash + 1));
  } catch {
    value = unescape(text.slice(hash + 1));
  }
  if (!value) {
    return null;
  }
  if (value.startsWith("[")) {
    try {
      const dest = JSON.parse(value);
      return Array.isArray(dest) && dest.length > 0 ? { explicit: dest } : null;
    } catch {
      return null;
    }
  }
  if (value.includes("=")) {
    const page = Number(new URLSearchParams(value).get("page"));
    return Number.isInteger(page) && page > 0 ? { page } : null;
  }
  return { named: value };
}

// Where a destination puts the top left corner of the view, in the page's
// own coordinates (y counts from the bottom): { x, y }, either null when the
// destination keeps the reader's position on that axis.
export function destinationXY(dest) {
  const none = { x: null, y: null };
  if (!Array.isArray(dest) || typeof dest[1]?.name !== "string") {
    return none;
  }
  const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
  switch (dest[1].name) {
    case "XYZ":
      return { x: num(dest[2]), y: num(dest[3]) };
    case "FitH":
    case "FitBH":
      return { x: null, y: num(dest[2]) };
    case "FitV":
    case "FitBV":
      return { x: num(dest[2]), y: null };
    case "FitR":
      return { x: num(dest[2]), y: num(dest[5]) };
    default:
      return none;
  }
}

// Back and forward through the places links took the reader, kept per tab.
// A place is whatever the caller stores (page and scroll position); the
// history only orders them.
export class PlaceHistory {
  #tabs = new Map();
  #limit;

  constructor(limit = 50) {
    this.#limit = limit;
  }

  #of(tabId) {
    let entry = this.#tabs.get(tabId);
    if (!entry) {
      entry = { back: [], forward: [] };
      this.#tabs.set(tabId, entry);
    }
    return entry;
  }

  // A link is being followed from `place`: it becomes the way back, and the
  // way forward is gone.
  followed(tabId, place) {
    const entry = this.#of(tabId);
    entry.back.push(place);
    if (entry.back.length > this.#limit) {
      entry.back.shift();
    }
    entry.forward.length = 0;
  }

  // The place to go back to from `current`, or null when there is none.
  back(tabId, current) {
    const entry = this.#of(tabId);
    if (entry.back.length === 0) {
      return null;
    }
    entry.forward.push(current);
    return entry.back.pop();
  }

  forward(tabId, current) {
    const entry = this.#of(tabId);
    if (entry.forward.length === 0) {
      return null;
    }
    entry.back.push(current);
    return entry.forward.pop();
  }

  canGo(tabId) {
    const entry = this.#tabs.get(tabId);
    return { back: (entry?.back.length ?? 0) > 0, forward: (entry?.forward.length ?? 0) > 0 };
  }

  tabIds() {
    return [...this.#tabs.keys()];
  }

  // The tab is gone; so are its places.
  forget(tabId) {
    this.#tabs.delete(tabId);
  }
}
