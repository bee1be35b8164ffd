// Find All: every match of the find bar's query in a sidebar view, with its
// page and its context, filled page by page while the text is extracted. The
// matching is pdf.js's own: a second instance of the viewer's find controller
// runs over the document outside the viewer, so the options of the find bar
// (match case, whole words, diacritics) apply and the counts agree with its
// own. With the scope "All open documents" the files of the other tabs are
// read through the host and opened as separate documents on a worker of
// their own, released when their search ends; the viewer is not touched.

import { countLabel, excerpt, moveSelection, searchKey, visibleRange } from "./find-logic.js";
import { host } from "./host.js";
import { activateTab, activeTab, findTab, onChrome, tabs } from "./tabs.js";
import { viewerApp, whenViewerReady } from "./viewer.js";

export const FIND_ALL_VIEW_ID = "qnFindAllView";
export const FIND_ALL_BUTTON_ID = "qnFindAllButton";
// The height of every row of the list, in CSS pixels: the list is drawn by
// position, only the rows in sight.
const ROW_HEIGHT = 58;
const RENDER_DELAY_MS = 100;
// How often the count and the scroll range follow a running search.
const SLOW_UPDATE_MS = 1000;

let view = null;
let list = null;
let heading = null;
let scopeAll = false;
// The search on screen: { key, options, rows, done, abort }.
let current = null;
let selected = -1;
let sizer = null;
let renderQueued = false;
// The rows drawn last, and when the count was last written.
const drawn = { first: 0, end: 0, at: 0 };
let restartTimer = null;
let lastTabIds = "";

const el = (tag, className, text) => {
  const node = document.createElement(tag);
  if (className) {
    node.className = className;
  }
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
};

// The find bar's query and options as they stand.
export function findBarOptions() {
  const checked = (id) => Boolean(document.getElementById(id)?.checked);
  return {
    query: document.getElementById("findInput")?.value ?? "",
    caseSensitive: checked("findMatchCase"),
    entireWord: checked("findEntireWord"),
    matchDiacritics: checked("findMatchDiacritics"),
    highlightAll: checked("findHighlightAll"),
  };
}

// An event bus for a find controller that runs outside the viewer: it hears
// only what is dispatched on it here.
function privateBus() {
  const handlers = new Map();
  return {
    on(name, fn) {
      handlers.set(name, [...(handlers.get(name) ?? []), fn]);
    },
    off() {},
    dispatch(name, data) {
      for (const fn of handlers.get(name) ?? []) {
        fn(data);
      }
    },
  };
}

// Searches `pdfDocument` with pdf.js's matching and calls `onPage(pageIndex,
// matches)` as each page is done, matches being { index, length, text } in
// the page's normalised text. Resolves when every page is done or the search
// was stopped through `signal`.
export function searchDocument(pdfDocument, options, onPage, signal) {
  const Controller = viewerApp()?.findController?.constructor;
  if (typeof Controller !== "function") {
    return Promise.reject(new Error("the viewer's find controller is missing"));
  }
  const pagesCount = pdfDocument.pagesMapper?.pagesNumber || pdfDocument.numPages;
  const bus = privateBus();
  const controller = new Controller({
    linkService: { pagesCount, page: 1 },
    eventBus: bus,
    delay: 0,
  });
  return new Promise((resolve) => {
    let pagesDone = 0;
    let finished = false;
    // The controller is let go of outside its own calls: it goes on using
    // its state after asking `match`.
    const finish = () => {
      if (finished) {
        return;
      }
      finished = true;
      setTimeout(() => {
        controller.setDocument(null);
        resolve();
      });
    };
    signal.addEventListener("abort", finish, { once: true });
    const match = controller.match.bind(controller);
    controller.match = (query, content, pageIndex) => {
      const found = match(query, content, pageIndex) ?? [];
      if (!signal.aborted) {
        onPage(
          pageIndex,
          found.filter((m) => m.length > 0).map((m) => ({ ...m, text: content })),
        );
        pagesDone += 1;
        if (pagesDone >= pagesCount) {
          finish();
        }
      }
      return found;
    };
    if (pagesCount === 0) {
      finish();
      return;
    }
    controller.setDocument(pdfDocument);
    bus.dispatch("find", {
      source: null,
      type: "find",
      query: options.query,
      caseSensitive: options.caseSensitive,
      entireWord: options.entireWord,
      matchDiacritics: options.matchDiacritics,
      highlightAll: false,
      findPrevious: false,
    });
  });
}

// Why a file could not be searched, in words.
function reasonFor(err) {
  const name = err?.name ?? "";
  if (name === "PasswordException") {
    return "It is protected by a password.";
  }
  if (name === "InvalidPDFException") {
    return "It is not a valid PDF file.";
  }
  // The host answers a file that is gone or unreadable with an HTTP-like
  // status, which pdf.js words as an "Unexpected server response".
  if (
    name === "ResponseException" ||
    name === "MissingPDFException" ||
    /server response \(\d+\)/i.test(String(err?.message ?? ""))
  ) {
    return "It could not be read: the file may have been moved, renamed or deleted.";
  }
  const message = String(err?.message ?? err ?? "").trim();
  return message ? `It could not be read: ${message}` : "It could not be read.";
}

async function readTabBytes(tab) {
  if (host.readsFiles) {
    return new Uint8Array(await host.readFile(tab.path));
  }
  const response = await fetch(host.fileUrl(tab.path));
  if (!response.ok) {
    throw new Error(`the file could not be read (${response.status})`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

// Opens a tab's file as a document of its own on `worker`, outside the viewer.
async function openSeparately(tab, worker) {
  const lib = globalThis.pdfjsLib;
  const apiOptions = globalThis.PDFViewerApplicationOptions?.getAll?.(4) ?? {};
  const data = await readTabBytes(tab);
  const task = lib.getDocument({
    ...apiOptions,
    data,
    worker,
    // Nothing from these documents is drawn.
    disableFontFace: true,
    isEvalSupported: false,
  });
  try {
    return { task, pdfDocument: await task.promise };
  } catch (err) {
    await task.destroy().catch(() => {});
    throw err;
  }
}

// ---- The view ------------------------------------------------------------

function rowsOf(search) {
  return search?.rows ?? [];
}

function updateHeading() {
  if (!heading) {
    return;
  }
  if (!current) {
    heading.textContent = "Type in the find bar to list every match.";
    heading.setAttribute("aria-busy", "false");
    return;
  }
  const documents = scopeAll ? new Set(rowsOf(current).map((r) => r.tabId)).size : 1;
  heading.textContent = countLabel(current.matches, { done: current.done, documents });
  // Screen readers hear the count once it is final.
  heading.setAttribute("aria-busy", String(!current.done));
}

function rowElement(row, index) {
  let item;
  if (row.kind === "group") {
    item = el("li", "qn-findall-group");
    item.setAttribute("role", "presentation");
    const count = row.done ? `\u2014 ${row.count}` : `\u2014 ${row.count}\u2026`;
    item.append(
      el("span", "qn-findall-group-name", row.tabName),
      el("span", "qn-findall-group-count", count),
    );
  } else if (row.kind === "error") {
    item = el("li", "qn-findall-error", row.reason);
    item.setAttribute("role", "presentation");
  } else {
    item = el("li", "qn-findall-row");
    item.id = `qnFindAllRow${index}`;
    item.setAttribute("role", "option");
    item.setAttribute("aria-selected", String(index === selected));
    item.setAttribute("aria-posinset", String(row.position + 1));
    item.setAttribute("aria-setsize", String(current.matches));
    item.classList.toggle("selected", index === selected);
    item.append(el("span", "qn-findall-page", `p. ${row.pageIndex + 1}`));
    const text = el("span", "qn-findall-text");
    text.append(row.before, el("b", "", row.match), row.after);
    item.append(text);
  }
  item.dataset.index = String(index);
  item.style.top = `${index * ROW_HEIGHT}px`;
  item.style.height = `${ROW_HEIGHT}px`;
  return item;
}

// The list draws only the rows in sight (and a few around them) over a
// sizer as tall as all rows, so a search with tens of thousands of matches
// costs the page no more than one with ten.
function renderRows({ force = false } = {}) {
  renderQueued = false;
  if (!list) {
    return;
  }
  const rows = rowsOf(current);
  const range = visibleRange(list.scrollTop, list.clientHeight, ROW_HEIGHT, rows.length);
  // Rows only ever join at the end: once the rows in sight are drawn, later
  // ones change nothing but the count and the scroll range, which are
  // brought up to date less often. Drawing costs the window a frame, and a
  // long search must not spend its time there.
  const now = Date.now();
  const same = range[0] === drawn.first && range[1] === drawn.end;
  if (force || !same || (current?.done ?? true) || now - drawn.at >= SLOW_UPDATE_MS) {
    sizer.style.height = `${rows.length * ROW_HEIGHT}px`;
    updateHeading();
    drawn.at = now;
  }
  if (same && !force) {
    return;
  }
  drawn.first = range[0];
  drawn.end = range[1];
  const items = [];
  for (let i = range[0]; i < range[1]; i++) {
    items.push(rowElement(rows[i], i));
  }
  sizer.replaceChildren(...items);
  if (rows[selected]?.kind === "match" && selected >= range[0] && selected < range[1]) {
    list.setAttribute("aria-activedescendant", `qnFindAllRow${selected}`);
  } else {
    list.removeAttribute("aria-activedescendant");
  }
}

// The rows in sight are drawn again at the next update (a tab's count is
// complete, or the search is).
function redrawSoon() {
  drawn.first = -1;
  queueRender();
}

function queueRender() {
  if (!renderQueued) {
    renderQueued = true;
    setTimeout(renderRows, RENDER_DELAY_MS);
  }
}

function addRow(search, row) {
  if (search !== current) {
    return;
  }
  if (row.kind === "match") {
    row.position = search.matches;
    search.matches += 1;
    search.matchRows.push(search.rows.length);
  }
  search.rows.push(row);
  queueRender();
}

function select(index, { focus = false } = {}) {
  selected = index;
  const top = index * ROW_HEIGHT;
  if (top < list.scrollTop) {
    list.scrollTop = top;
  } else if (top + ROW_HEIGHT > list.scrollTop + list.clientHeight) {
    list.scrollTop = top + ROW_HEIGHT - list.clientHeight;
  }
  renderRows({ force: true });
  if (focus) {
    list.focus();
  }
}

function onListKey(event) {
  if (!current) {
    return;
  }
  if (event.key === "Enter") {
    if (selected >= 0) {
      event.preventDefault();
      openRow(selected);
    }
    return;
  }
  const indices = current.matchRows;
  const at = indices.indexOf(selected);
  const pageSize = Math.max(1, Math.floor(list.clientHeight / ROW_HEIGHT) - 1);
  const next = moveSelection(event.key, at, indices.length, pageSize);
  if (next === null) {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
  select(indices[next]);
}

function onListClick(event) {
  const item = event.target.closest?.(".qn-findall-row");
  if (!item) {
    return;
  }
  const index = Number(item.dataset.index);
  select(index, { focus: true });
  openRow(index);
}

// Resolves once the viewer shows the document of tab `id` with its pages
// laid out, or with false when it gave up or another tab became active.
async function viewerShowsTab(id, previousDocument, timeout = 60000) {
  const app = viewerApp();
  const start = Date.now();
  while (Date.now() - start < timeout) {
    if (activeTab()?.id !== id) {
      return false;
    }
    if (
      app.pdfDocument &&
      app.pdfDocument !== previousDocument &&
      app.pdfViewer?.pagesCount > 0 &&
      app.pdfViewer.getPageView(0)
    ) {
      return true;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

// Shows match `matchIndex` of page `pageIndex` in the viewer, selected and
// highlighted by pdf.js's find controller as if the find bar had reached it.
export async function showMatch(pageIndex, matchIndex, options) {
  const app = viewerApp();
  const controller = app?.findController;
  if (!app?.pdfDocument || !controller) {
    return false;
  }
  const state = controller.state;
  if (!state || searchKey(state) !== searchKey(options)) {
    app.eventBus.dispatch("find", {
      source: window,
      type: "",
      query: options.query,
      caseSensitive: options.caseSensitive,
      entireWord: options.entireWord,
      matchDiacritics: options.matchDiacritics,
      highlightAll: options.highlightAll,
      findPrevious: false,
    });
  }
  // Wait for the controller to settle on the query and to have matched the
  // page: its pending timer, its restart and the page's text.
  const start = Date.now();
  while (
    controller._findTimeout ||
    controller._dirtyMatch ||
    controller._resumePageIdx !== null ||
    !controller.pageMatches[pageIndex]
  ) {
    if (Date.now() - start > 60000) {
      return false;
    }
    await new Promise((r) => setTimeout(r, 30));
  }
  app.page = pageIndex + 1;
  controller._selected.pageIdx = pageIndex;
  controller._selected.matchIdx = matchIndex - 1;
  controller._offset.pageIdx = pageIndex;
  controller._offset.matchIdx = matchIndex - 1;
  controller._offset.wrapped = false;
  app.eventBus.dispatch("find", {
    ...controller.state,
    source: window,
    type: "again",
    findPrevious: false,
  });
  return true;
}

// Makes the find bar show the search the list was made with, so that its
// count and its Next and Previous go on from the chosen match.
function syncFindBar(options) {
  const input = document.getElementById("findInput");
  if (input) {
    input.value = options.query;
  }
  const set = (id, value) => {
    const box = document.getElementById(id);
    if (box) {
      box.checked = value;
    }
  };
  set("findMatchCase", options.caseSensitive);
  set("findEntireWord", options.entireWord);
  set("findMatchDiacritics", options.matchDiacritics);
}

async function openRow(index) {
  const search = current;
  const row = rowsOf(search)[index];
  if (!row || row.kind !== "match") {
    return;
  }
  const app = viewerApp();
  if (row.tabId !== activeTab()?.id) {
    if (!findTab(row.tabId)) {
      return;
    }
    const before = app.pdfDocument;
    // The usual leave check runs here; a refusal keeps the reader where
    // they are.
    await activateTab(row.tabId);
    if (!(await viewerShowsTab(row.tabId, before))) {
      return;
    }
  }
  syncFindBar(search.options);
  await showMatch(row.pageIndex, row.matchIndex, search.options);
}

// ---- Running searches ----------------------------------------------------

function stopSearch() {
  current?.abort.abort();
  current = null;
  selected = -1;
  if (list) {
    list.scrollTop = 0;
    renderRows({ force: true });
  }
}

function matchRows(search, tab, pageIndex, matches) {
  matches.forEach((m, matchIndex) => {
    const { before, match, after } = excerpt(m.text, m.index, m.length);
    addRow(search, {
      kind: "match",
      tabId: tab?.id ?? null,
      pageIndex,
      matchIndex,
      before,
      match,
      after,
    });
  });
}

async function searchActive(search, tab, group) {
  const app = viewerApp();
  const pdfDocument = app?.pdfDocument;
  if (!pdfDocument) {
    return;
  }
  await searchDocument(
    pdfDocument,
    search.options,
    (pageIndex, matches) => {
      if (group) {
        group.count += matches.length;
      }
      matchRows(search, tab, pageIndex, matches);
    },
    search.abort.signal,
  );
}

async function searchOtherTab(search, tab, group, worker) {
  let opened = null;
  try {
    opened = await openSeparately(tab, worker);
    if (search.abort.signal.aborted) {
      return;
    }
    await searchDocument(
      opened.pdfDocument,
      search.options,
      (pageIndex, matches) => {
        group.count += matches.length;
        matchRows(search, tab, pageIndex, matches);
      },
      search.abort.signal,
    );
  } catch (err) {
    addRow(search, { kind: "error", tabId: tab.id, reason: reasonFor(err) });
  } finally {
    await opened?.task.destroy().catch(() => {});
  }
}

async function runAllTabs(search) {
  const active = activeTab();
  let worker = null;
  try {
    // Active tab first: its document is in memory already.
    const ordered = [...tabs].sort((a, b) => (a === active ? -1 : b === active ? 1 : 0));
    for (const tab of ordered) {
      if (search !== current) {
        return;
      }
      const group = { kind: "group", tabId: tab.id, tabName: tab.name, count: 0, done: false };
      addRow(search, group);
      if (tab === active) {
        await searchActive(search, tab, group);
      } else {
        worker ??= new globalThis.pdfjsLib.PDFWorker({ name: "quellin-find-all" });
        await searchOtherTab(search, tab, group, worker);
      }
      group.done = true;
      redrawSoon();
    }
  } finally {
    worker?.destroy();
  }
}

// Starts a new search with the find bar's query, replacing the list.
export function restartSearch() {
  clearTimeout(restartTimer);
  restartTimer = null;
  if (!view || view.hidden) {
    return;
  }
  stopSearch();
  const options = findBarOptions();
  if (!options.query.trim() || !activeTab()) {
    updateHeading();
    return;
  }
  const search = {
    key: searchKey(options) + (scopeAll ? "all" : "one"),
    options,
    rows: [],
    matches: 0,
    // Indices in `rows` of the matches (the rest are tab headings and
    // errors).
    matchRows: [],
    done: false,
    abort: new AbortController(),
  };
  current = search;
  updateHeading();
  const run = scopeAll ? runAllTabs(search) : searchActive(search, activeTab(), null);
  run
    .catch((err) => console.error("Quellin PDF: Find All failed", err))
    .finally(() => {
      if (search === current) {
        search.done = true;
        redrawSoon();
      }
    });
}

function restartSoon() {
  clearTimeout(restartTimer);
  restartTimer = setTimeout(restartSearch, 250);
}

// ---- Wiring --------------------------------------------------------------

function buildView() {
  const root = el("div", "qn-findall");
  root.id = FIND_ALL_VIEW_ID;
  root.hidden = true;
  root.setAttribute("role", "region");
  root.setAttribute("aria-label", "Find All");

  const head = el("div", "qn-findall-head");
  const title = el("div", "qn-findall-title", "Find All");
  const close = el("button", "qn-findall-close", "\u00d7");
  close.type = "button";
  close.title = "Close Find All";
  close.setAttribute("aria-label", "Close Find All");
  close.addEventListener("click", () => hideFindAll());
  title.append(close);

  const scope = el("div", "qn-findall-scope");
  scope.setAttribute("role", "radiogroup");
  scope.setAttribute("aria-label", "Search in");
  for (const [value, label] of [
    ["document", "This document"],
    ["all", "All open documents"],
  ]) {
    const option = el("label", "qn-findall-scope-option");
    const radio = el("input");
    radio.type = "radio";
    radio.name = "qnFindAllScope";
    radio.value = value;
    radio.checked = value === "document";
    radio.addEventListener("change", () => {
      if (radio.checked) {
        scopeAll = value === "all";
        restartSearch();
      }
    });
    option.append(radio, ` ${label}`);
    scope.append(option);
  }
  heading = el("div", "qn-findall-count");
  heading.setAttribute("aria-live", "polite");
  head.append(title, scope, heading);

  // The list scrolls; its rows sit, by position, on a sizer as tall as all
  // of them.
  list = el("div", "qn-findall-list");
  sizer = el("ol", "qn-findall-rows");
  sizer.setAttribute("role", "presentation");
  list.append(sizer);
  list.addEventListener("scroll", () => queueRender());
  list.tabIndex = 0;
  list.setAttribute("role", "listbox");
  list.setAttribute("aria-label", "Matches");
  list.addEventListener("keydown", onListKey);
  list.addEventListener("click", onListClick);
  root.append(head, list);
  return root;
}

export function findAllShown() {
  return Boolean(view && !view.hidden);
}

// Shows the Find All view in the sidebar and lists the find bar's query.
// Without a query the find bar opens for one.
export async function showFindAll() {
  const app = await whenViewerReady();
  if (!view) {
    return;
  }
  const options = findBarOptions();
  if (!app.findBar?.opened) {
    app.findBar?.open();
  }
  view.hidden = false;
  if (!app.viewsManager?.isOpen) {
    app.viewsManager?.open();
  }
  if (!current || current.key !== searchKey(options) + (scopeAll ? "all" : "one")) {
    restartSearch();
  }
  if (!options.query.trim()) {
    document.getElementById("findInput")?.focus();
  } else {
    list.focus();
  }
}

export function hideFindAll() {
  if (!view || view.hidden) {
    return;
  }
  view.hidden = true;
  stopSearch();
}

export function toggleFindAll() {
  return findAllShown() ? hideFindAll() : showFindAll();
}

function buildButton() {
  const button = el("button", "qn-findall-button", "Find All");
  button.id = FIND_ALL_BUTTON_ID;
  button.type = "button";
  button.title = "List every match in the sidebar (Ctrl+Shift+F)";
  button.addEventListener("click", () => {
    showFindAll().catch((err) => console.error("Quellin PDF: Find All failed", err));
  });
  return button;
}

// Puts the view into the sidebar and the button into the find bar, and
// follows the find bar and the documents.
export function installFindAll() {
  const sidebar = document.getElementById("viewsManager");
  if (!sidebar) {
    return;
  }
  view = buildView();
  sidebar.append(view);
  const options = document.getElementById("findbarOptionsTwoContainer");
  options?.after(buildButton());
  // Picking another view in the sidebar's selector leaves Find All.
  document.getElementById("viewsManagerSelectorOptions")?.addEventListener("click", () => {
    hideFindAll();
  });
  whenViewerReady()
    .then((app) => {
      // The find bar's own searches: a new query or new options replace the list.
      app.eventBus.on("find", (state) => {
        if (!findAllShown() || state.source === window || !state.query) {
          return;
        }
        const key = searchKey(state) + (scopeAll ? "all" : "one");
        if (current?.key !== key) {
          restartSoon();
        }
      });
      // Another document in the viewer replaces a list of this document.
      app.eventBus.on("pagesinit", () => {
        if (findAllShown() && !scopeAll) {
          restartSoon();
        }
      });
    })
    .catch((err) => console.error("Quellin PDF: failed to connect Find All", err));
  // Opening or closing tabs replaces a list of all documents.
  onChrome(() => {
    const ids = tabs.map((t) => t.id).join(",");
    if (ids !== lastTabIds) {
      lastTabIds = ids;
      if (findAllShown() && scopeAll) {
        restartSoon();
      }
    }
  });
}

// What the list holds, for tests and diagnostics: the search, whether it is
// complete, the number of matches and the first `limit` rows.
export function findAllState(limit = 50) {
  const rows = rowsOf(current);
  return {
    query: current?.options.query ?? null,
    scope: scopeAll ? "all" : "document",
    done: current?.done ?? false,
    count: current?.matches ?? 0,
    listed: current?.matchRows.length ?? 0,
    heading: heading?.textContent ?? "",
    rows: rows.slice(0, limit).map((r) =>
      r.kind === "match"
        ? {
            kind: r.kind,
            tabId: r.tabId,
            page: r.pageIndex + 1,
            match: r.matchIndex,
            text: r.match,
          }
        : { kind: r.kind, tabId: r.tabId, name: r.tabName, reason: r.reason, count: r.count },
    ),
  };
}
