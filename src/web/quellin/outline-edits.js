// The outline edit set of a tab: bookmarks added (a title, a page and a place
// on it) and items of the file's own outline deleted, named by their index
// path in the outline as loaded ([1, 0] is the first child of the second top
// item). The set lives on the tab record (`bookmarks`, `deletedOutline`, and
// `bookmarksDirty`, which the tab strip, the window title and the close
// questions read) and leaves the file untouched until a save writes it in.
// Plain data in, plain data out: no page, no viewer.

// Tabs whose own file a save has just rewritten with their edit set; the next
// load of that tab clears the set even when the fingerprint stayed the same
// (a file without /ID keeps its first bytes and so its fingerprint).
const rewrittenTabs = new WeakSet();

// Sets the tab's unsaved mark from its edit set; returns it.
export function refreshOutlineDirty(tab) {
  tab.bookmarksDirty = (tab.bookmarks?.length ?? 0) > 0 || (tab.deletedOutline?.length ?? 0) > 0;
  return tab.bookmarksDirty;
}

// Adds a bookmark for page `pageNumber` (1-based) at `left`/`top` (page
// coordinates, or null), titled after the page. Returns its index among the
// added bookmarks.
export function addBookmarkEdit(tab, { pageNumber, left = null, top = null }) {
  tab.bookmarks ??= [];
  tab.bookmarks.push({
    title: `Page ${pageNumber}`,
    pageIndex: pageNumber - 1,
    left: typeof left === "number" ? left : null,
    top: typeof top === "number" ? top : null,
  });
  refreshOutlineDirty(tab);
  return tab.bookmarks.length - 1;
}

// Renames `bookmark`, one of the tab's added bookmarks, to `title`, trimmed.
// A blank title or the same one changes nothing. Returns whether the title
// changed.
export function renameBookmarkEdit(tab, bookmark, title) {
  const value = String(title ?? "").trim();
  if (!tab.bookmarks?.includes(bookmark) || !value || value === bookmark.title) {
    return false;
  }
  bookmark.title = value;
  refreshOutlineDirty(tab);
  return true;
}

// Drops the added bookmark `index`.
export function removeAddedBookmark(tab, index) {
  tab.bookmarks?.splice(index, 1);
  refreshOutlineDirty(tab);
}

// Deletes the document's outline item at `path` (with its subtree).
export function deleteOutlineItem(tab, path) {
  tab.deletedOutline ??= [];
  tab.deletedOutline.push([...path]);
  refreshOutlineDirty(tab);
}

export function clearOutlineEdits(tab) {
  tab.bookmarks = [];
  tab.deletedOutline = [];
  tab.bookmarksDirty = false;
}

// What a save carries into the engine: `{ newOutline, deleteOutline }`, each
// null when empty, or null when the set is empty.
export function outlineSaveOptions(tab) {
  if (!tab) {
    return null;
  }
  const added = tab.bookmarks ?? [];
  const deleted = tab.deletedOutline ?? [];
  const newOutline =
    added.length > 0
      ? added.map(({ title, pageIndex, left, top }) => ({ title, pageIndex, left, top }))
      : null;
  const deleteOutline = deleted.length > 0 ? deleted.map((path) => [...path]) : null;
  return newOutline || deleteOutline ? { newOutline, deleteOutline } : null;
}

// How deep the panel shows an outline. No real document nests its bookmarks
// anywhere near this; a file that does would otherwise build a tree of rows
// thousands of levels deep, which takes the page seconds to lay out (and a
// walk that deep overflows the script's call stack).
export const MAX_OUTLINE_DEPTH = 64;

// The outline `items` as loaded, down to `MAX_OUTLINE_DEPTH` levels, without
// the deleted items and their subtrees. Returns the kept items (copies) and,
// in the same shape, their paths in the outline as loaded: `records` of
// `{ path, children }`.
export function pruneOutline(items, deletedPaths, parentPath = []) {
  const deleted =
    deletedPaths instanceof Set ? deletedPaths : new Set(deletedPaths.map((p) => p.join(".")));
  const kept = [];
  const records = [];
  (items ?? []).forEach((item, i) => {
    const path = [...parentPath, i];
    if (deleted.has(path.join("."))) {
      return;
    }
    const children =
      path.length < MAX_OUTLINE_DEPTH
        ? pruneOutline(item.items, deleted, path)
        : { kept: [], records: [] };
    kept.push({ ...item, items: children.kept });
    records.push({ path, children: children.records });
  });
  return { kept, records };
}

// A save wrote the tab's edit set: nothing is unsaved any more. With
// `reopened`, the save rewrote the tab's own file, whose next load holds the
// set and so clears it.
export function noteOutlineSaved(tab, { reopened }) {
  tab.bookmarksDirty = false;
  if (reopened) {
    rewrittenTabs.add(tab);
  }
}

// A document with `fingerprint` was loaded into the tab. The edit set is
// cleared when the file changed under it (another fingerprint) or a save
// rewrote it. Returns whether the set was cleared.
export function noteOutlineLoaded(tab, fingerprint) {
  const changed = Boolean(tab.lastFingerprint) && tab.lastFingerprint !== fingerprint;
  const cleared = changed || rewrittenTabs.has(tab);
  if (cleared) {
    rewrittenTabs.delete(tab);
    clearOutlineEdits(tab);
  }
  tab.lastFingerprint = fingerprint;
  return cleared;
}
