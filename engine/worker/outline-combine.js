/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// The outline of a document rebuilt from pages (page edits, pages inserted from other files). The
// engine build splices this file into pdf.js's worker module; `PDFEditor.extractPages` calls it
// right after pdf.js has gathered the outline items of every source document, and it replaces
// that list before the editor writes it:
//
// - an item whose destination page is gone goes, and its children move up into its place (pdf.js
//   would keep it as an empty heading); a heading without any destination stays while it has
//   children;
// - each other file's outline comes along as one item named after the file (`outlineTitle` of its
//   page entry), pointing at its first inserted page, with the file's own items below it, placed
//   among the document's top-level items by page;
// - the open document's pending bookmark edits apply: the deleted items (index paths into its
//   outline as loaded) go with their subtrees, and the added bookmarks follow at the top level
//   on the pages they were added on, wherever those pages went. A bookmark whose page was
//   deleted is dropped.
//
// Items keep the shape pdf.js's writer expects: `title`, `dest` or `rawDict`, `items`, `count`,
// the style fields and `_documentData`, the source document whose references the item names.

/**
 * @param {PDFEditor} editor - the editor, after its page copies and its own outline pass.
 * @param {Array<DocumentData>} allDocumentData - the source documents, in page-entry order.
 * @param {Array<Object>} pageInfos - the resolved page entries.
 * @param {PDFDocument} primaryDocument - the open document.
 */
async function quellinCombineOutline(editor, allDocumentData, pageInfos, primaryDocument) {
  const edits = editor.quellinOutlineEdits ?? null;
  const seen = new Set();
  const sources = [];
  for (const data of allDocumentData) {
    // A document contributing several page ranges brings its outline once.
    if (!seen.has(data.document)) {
      seen.add(data.document);
      sources.push(data);
    }
  }
  const primary = sources.find((data) => data.document === primaryDocument) ?? null;
  const titleOf = (data) => {
    const info = pageInfos.find((entry) => entry?.document === data.document);
    return typeof info?.outlineTitle === "string" ? info.outlineTitle : null;
  };
  const pageIndexOf = quellinNewPageIndexer(editor);

  const top = [];
  const wrappers = [];
  for (const data of sources) {
    if (data === primary) {
      const doomed = quellinDoomedItems(data.outline, edits?.deleteOutline);
      top.push(...quellinArrangeItems(editor, data.outline ?? [], data, doomed));
      continue;
    }
    const items = quellinArrangeItems(editor, data.outline ?? [], data, null);
    const title = titleOf(data);
    const first = editor.oldPages.findIndex((page) => page?.documentData === data);
    if (title === null || first < 0) {
      top.push(...items);
      continue;
    }
    if (items.length === 0) {
      continue;
    }
    wrappers.push({
      page: first,
      item: {
        title,
        dest: [editor.oldPages[first].page.ref, Name.get("XYZ"), null, null, null],
        rawDict: null,
        items,
        count: items.length,
        _documentData: data,
      },
    });
  }

  // Each file's entry goes before the first top-level item that points further into the
  // document; items whose page is unknown are passed over.
  for (const { page, item } of wrappers) {
    let at = top.length;
    for (let i = 0; i < top.length; i++) {
      const target = pageIndexOf(top[i]);
      if (target !== null && target > page) {
        at = i;
        break;
      }
    }
    top.splice(at, 0, item);
  }

  if (primary && Array.isArray(edits?.newOutline)) {
    top.push(...(await quellinAddedItems(editor, primary, primaryDocument, edits.newOutline)));
  }
  editor.outlineItems = top.length > 0 ? top : null;
}

/** The items of `outline` named by the index paths `paths`, as a set. */
function quellinDoomedItems(outline, paths) {
  const doomed = new Set();
  if (!Array.isArray(outline) || !Array.isArray(paths)) {
    return doomed;
  }
  for (const path of paths) {
    if (!Array.isArray(path) || path.length === 0) {
      continue;
    }
    let items = outline;
    let item = null;
    for (const index of path) {
      item = Number.isInteger(index) && index >= 0 ? items?.[index] : null;
      if (!item) {
        break;
      }
      items = item.items;
    }
    if (item) {
      doomed.add(item);
    }
  }
  return doomed;
}

/** Whether the item's destination or action survives in the rebuilt document. */
function quellinKeepsTarget(editor, item, data) {
  const { dest, action, url, unsafeUrl, attachment, setOCGState } = item;
  if (action || url || unsafeUrl || attachment || setOCGState) {
    return true;
  }
  if (typeof dest === "string") {
    return editor.namedDestinations.has(data.dedupNamedDestinations.get(dest) || dest);
  }
  if (Array.isArray(dest) && dest[0] instanceof Ref) {
    return Boolean(data.oldRefMapping.get(dest[0]));
  }
  return false;
}

function quellinArrangeItems(editor, items, data, doomed) {
  const out = [];
  for (const item of items) {
    if (doomed?.has(item)) {
      continue;
    }
    const children = quellinArrangeItems(editor, item.items ?? [], data, doomed);
    const hasTarget = Boolean(
      item.dest || item.action || item.url || item.unsafeUrl || item.attachment || item.setOCGState,
    );
    if (hasTarget && quellinKeepsTarget(editor, item, data)) {
      out.push({ ...item, items: children, _documentData: data });
    } else if (!hasTarget && children.length > 0) {
      out.push({ ...item, dest: null, rawDict: null, items: children, _documentData: data });
    } else {
      // The item's page is gone (or it never had a target): its children take its place.
      out.push(...children);
    }
  }
  return out;
}

/** A function giving an item's page index in the rebuilt document, or null when unknown. */
function quellinNewPageIndexer(editor) {
  const indexOf = new Map();
  editor.newPages.forEach((ref, index) => {
    if (ref instanceof Ref) {
      indexOf.set(ref.toString(), index);
    }
  });
  const pageIndexOf = (item) => {
    const data = item._documentData;
    let pageRef = null;
    if (Array.isArray(item.dest)) {
      pageRef = item.dest[0];
    } else if (typeof item.dest === "string") {
      pageRef = data?.destinations?.get?.(item.dest)?.[0] ?? null;
    }
    const mapped = pageRef instanceof Ref ? data?.oldRefMapping.get(pageRef) : null;
    if (mapped instanceof Ref) {
      return indexOf.get(mapped.toString()) ?? null;
    }
    // A heading: the page of its first child that has one.
    for (const child of item.items ?? []) {
      const index = pageIndexOf(child);
      if (index !== null) {
        return index;
      }
    }
    return null;
  };
  return pageIndexOf;
}

/** The pending added bookmarks whose pages are in the rebuilt document, as outline items. */
async function quellinAddedItems(editor, primary, primaryDocument, additions) {
  const entries = await quellinCollectOutlineEntries(primaryDocument.pdfManager, additions);
  const items = [];
  for (const { title, pageRef, left, top } of entries) {
    if (!primary.oldRefMapping.get(pageRef)) {
      continue;
    }
    items.push({
      title,
      dest: [pageRef, Name.get("XYZ"), left, top, null],
      rawDict: null,
      items: [],
      _documentData: primary,
    });
  }
  return items;
}
