// Pure rules about the Pages panel's edits, apart from the viewer and host so
// that they are tested on their own.

// The 0-based pages of the open document that page edits keep, from pdf.js's
// structural changes (entries of the open document, `document` null, each
// with `includePages` or `excludePages`: page indices or [first, last]
// ranges); null when every page stays.
export function keptPages(changes, numPages) {
  const own = (Array.isArray(changes) ? changes : []).filter((entry) => entry?.document === null);
  if (own.length === 0) {
    return null;
  }
  const matches = (list, index) =>
    list.some((item) =>
      Array.isArray(item) ? index >= item[0] && index <= item[1] : item === index,
    );
  const kept = new Set();
  for (const { includePages, excludePages } of own) {
    for (let i = 0; i < numPages; i++) {
      if (includePages?.length && !matches(includePages, i)) {
        continue;
      }
      if (excludePages?.length && matches(excludePages, i)) {
        continue;
      }
      kept.add(i);
    }
  }
  return kept;
}

// The tab's added bookmarks that page edits cannot carry: those whose page is
// deleted.
export function bookmarksOnDeletedPages(tab, changes, numPages) {
  const kept = keptPages(changes, numPages);
  if (!kept) {
    return [];
  }
  return (tab?.bookmarks ?? []).filter((bookmark) => !kept.has(bookmark.pageIndex));
}
