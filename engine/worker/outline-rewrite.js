/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Outline rewriting for the incremental save. The engine build splices this file into pdf.js's
// worker module, so it sees the bundle's own scope (Dict, Name, Ref, RefSet, isDict, ...) and
// declares nothing but the `quellin`-prefixed entry point. The "SaveDocument" handler calls it
// after every page-level save of the request has put its objects into `changes` and before the
// writer adds its form and XFA updates.
//
// The edit set always describes the document as loaded: deletions are index paths into the
// stored outline, additions are appended after the last remaining top-level item. Every save
// applies the whole set to the loaded objects again, so two saves write the same objects.

/**
 * @param {Object} params
 * @param {XRef} params.xref - the open document's cross-reference table.
 * @param {Object} params.pdfManager - the open document's manager, for page lookups.
 * @param {RefSetCache} params.changes - the save's change set; receives the rewritten objects.
 * @param {boolean} params.isPureXfa
 * @param {Array|null} params.newOutline - new-bookmark entries, in display order.
 * @param {Array|null} params.deleteOutline - index paths of stored items to remove.
 */
async function quellinRewriteOutline({
  xref,
  pdfManager,
  changes,
  isPureXfa,
  newOutline,
  deleteOutline,
}) {
  const additions = Array.isArray(newOutline) && newOutline.length > 0 ? newOutline : null;
  const deletions = Array.isArray(deleteOutline) && deleteOutline.length > 0 ? deleteOutline : null;
  if (isPureXfa || (!additions && !deletions)) {
    return;
  }
  const catalogRef = xref.trailer?.getRaw("Root");
  if (!(catalogRef instanceof Ref)) {
    return;
  }
  const catalog = await xref.fetchAsync(catalogRef);
  if (!(catalog instanceof Dict)) {
    return;
  }

  // Nodes that got a copy, in the order in which they got it; only copies are written.
  const touched = [];
  const edit = (node) => {
    if (!node.clone) {
      node.clone = node.dict.clone();
      touched.push(node);
    }
    return node.clone;
  };

  const root = await quellinReadOutlineTree(xref, catalog);

  if (root && deletions) {
    // All paths are resolved against the tree as read, before any removal, so a path never
    // shifts because of another deletion in the same set.
    const doomed = [];
    for (const path of deletions) {
      const node = quellinResolveOutlinePath(root, path);
      if (node) {
        doomed.push(node);
      }
    }
    for (const node of doomed) {
      quellinRemoveOutlineNode(node, edit);
    }
  }

  const entries = additions ? await quellinCollectOutlineEntries(pdfManager, additions) : [];
  if (entries.length > 0) {
    for (const entry of entries) {
      entry.ref = xref.getNewTemporaryRef();
    }
    let parent = root;
    if (!parent) {
      parent = quellinNewOutlineRoot(xref);
      touched.push(parent);
    }
    if (!parent.ref) {
      // A new root, or one stored directly inside the catalog, becomes an indirect object
      // numbered after the new items; the catalog is rewritten to point to it.
      parent.ref = xref.getNewTemporaryRef();
      quellinPointCatalogToOutline(catalogRef, catalog, parent.ref, changes);
    }
    quellinAppendOutlineEntries(xref, parent, entries, edit, changes);
  } else if (root && !root.ref && root.clone) {
    // Deletions changed a root stored directly in the catalog: write it as an object of its
    // own, since a direct object cannot be replaced in an incremental update.
    root.ref = xref.getNewTemporaryRef();
    quellinPointCatalogToOutline(catalogRef, catalog, root.ref, changes);
  }

  for (const node of touched) {
    changes.put(node.ref, { data: node.clone });
  }
}

function quellinOutlineNode(ref, dict, parent) {
  const count = dict.get("Count");
  return {
    ref,
    dict,
    clone: null,
    count: Number.isInteger(count) ? count : undefined,
    parent,
    children: [],
    isRoot: parent === null,
  };
}

/**
 * Reads the stored outline depth first along each level's /First and /Next chain. /Last,
 * /Prev and /Parent are never consulted: the chain alone defines the positions the edit set's
 * paths count. A reference seen before anywhere in the walk ends its chain, so loops and
 * shared items cannot make the walk run forever or visit an item twice.
 * Returns the root node, or null when the catalog has no outline dictionary.
 */
async function quellinReadOutlineTree(xref, catalog) {
  const rawRoot = catalog.getRaw("Outlines");
  let root;
  const visited = new RefSet();
  if (rawRoot instanceof Ref) {
    const dict = await xref.fetchAsync(rawRoot);
    if (!(dict instanceof Dict)) {
      return null;
    }
    visited.put(rawRoot);
    root = quellinOutlineNode(rawRoot, dict, null);
  } else if (rawRoot instanceof Dict) {
    // Written as an indirect object only once something in it changes.
    root = quellinOutlineNode(null, rawRoot, null);
  } else {
    return null;
  }

  // An explicit stack instead of recursion, so a deeply nested outline cannot exhaust the call
  // stack. Each frame is a parent whose chain is being read and the next reference on it.
  const stack = [{ parent: root, next: root.dict.getRaw("First") }];
  while (stack.length > 0) {
    const frame = stack.at(-1);
    const ref = frame.next;
    if (!(ref instanceof Ref) || visited.has(ref)) {
      stack.pop();
      continue;
    }
    visited.put(ref);
    const dict = await xref.fetchAsync(ref);
    if (!(dict instanceof Dict)) {
      stack.pop();
      continue;
    }
    const node = quellinOutlineNode(ref, dict, frame.parent);
    frame.parent.children.push(node);
    frame.next = dict.getRaw("Next");
    // The item's own children are read before its next sibling.
    stack.push({ parent: node, next: dict.getRaw("First") });
  }
  return root;
}

function quellinResolveOutlinePath(root, path) {
  if (
    !Array.isArray(path) ||
    path.length === 0 ||
    !path.every((index) => Number.isInteger(index) && index >= 0)
  ) {
    return null;
  }
  let node = root;
  for (const index of path) {
    node = node.children[index];
    if (!node) {
      return null;
    }
  }
  return node;
}

/**
 * Unlinks one item with its subtree. Its object and its descendants stay in the file,
 * unreachable: an incremental update only adds objects, and freeing them would gain nothing.
 */
function quellinRemoveOutlineNode(node, edit) {
  const { parent } = node;
  const siblings = parent.children;
  const index = siblings.indexOf(node);
  if (index < 0) {
    // Already removed by an earlier path naming the same item.
    return;
  }
  siblings.splice(index, 1);
  const prev = siblings[index - 1] ?? null;
  const next = siblings[index] ?? null;

  if (prev) {
    quellinSetOrDelete(edit(prev), "Next", next?.ref);
  }
  if (next) {
    quellinSetOrDelete(edit(next), "Prev", prev?.ref);
  }
  const parentDict = edit(parent);
  if (!prev) {
    quellinSetOrDelete(parentDict, "First", next?.ref);
  }
  if (!next) {
    quellinSetOrDelete(parentDict, "Last", prev?.ref);
  }

  // The removed item took itself and, when open, its visible descendants out of every open
  // ancestor's count. A closed ancestor (negative or zero /Count) records its hidden
  // descendants as a negative number, which moves toward zero; nothing above it changes,
  // because the closed ancestor hid the item from them.
  const removed = node.count > 0 ? 1 + node.count : 1;
  for (let ancestor = parent; ancestor; ancestor = ancestor.parent) {
    const wasOpen = ancestor.isRoot || ancestor.count > 0;
    if (ancestor.count !== undefined) {
      ancestor.count =
        ancestor.count > 0
          ? Math.max(0, ancestor.count - removed)
          : Math.min(0, ancestor.count + removed);
      edit(ancestor).set("Count", ancestor.count);
    }
    if (!wasOpen) {
      break;
    }
  }
}

function quellinSetOrDelete(dict, key, ref) {
  if (ref) {
    dict.set(key, ref);
  } else {
    dict.delete(key);
  }
}

/** Keeps the entries that name a page of the loaded document; malformed ones are skipped. */
async function quellinCollectOutlineEntries(pdfManager, additions) {
  const numPages = await pdfManager.ensureDoc("numPages");
  const entries = [];
  for (const entry of additions) {
    const pageIndex = entry?.pageIndex;
    if (!Number.isInteger(pageIndex) || pageIndex < 0 || pageIndex >= numPages) {
      continue;
    }
    const page = await pdfManager.getPage(pageIndex);
    if (!(page.ref instanceof Ref)) {
      continue;
    }
    // Non-finite numbers have no PDF form, and from 1e21 on the writer would spell a number in
    // exponent notation, which is no PDF number either: such values keep the reader's current
    // position too, instead of making the saved file unreadable there.
    const coordinate = (value) => (Number.isFinite(value) && Math.abs(value) < 1e21 ? value : null);
    entries.push({
      title: typeof entry.title === "string" ? entry.title : "",
      pageRef: page.ref,
      left: coordinate(entry.left),
      top: coordinate(entry.top),
      ref: null,
    });
  }
  return entries;
}

function quellinNewOutlineRoot(xref) {
  const dict = new Dict(xref);
  dict.set("Type", Name.get("Outlines"));
  dict.set("Count", 0);
  const node = quellinOutlineNode(null, dict, null);
  // The dictionary is new, so it is its own copy.
  node.clone = dict;
  return node;
}

/**
 * Writes a copy of the catalog whose /Outlines names the new root. When an earlier step of this
 * save already replaced the catalog (the structure tree created for new annotations), that
 * replacement is the one to extend, so neither change is lost. No other entry changes.
 */
function quellinPointCatalogToOutline(catalogRef, catalog, rootRef, changes) {
  const replaced = changes.get(catalogRef)?.data;
  const base = replaced instanceof Dict ? replaced : catalog;
  const copy = base.clone();
  copy.set("Outlines", rootRef);
  changes.put(catalogRef, { data: copy });
}

function quellinAppendOutlineEntries(xref, root, entries, edit, changes) {
  const lastRemaining = root.children.at(-1) ?? null;
  const rootDict = edit(root);
  if (lastRemaining) {
    edit(lastRemaining).set("Next", entries[0].ref);
  } else {
    rootDict.set("First", entries[0].ref);
  }
  rootDict.set("Last", entries.at(-1).ref);
  if (root.count !== undefined) {
    // A negative count of a closed root is not carried over: the new items are visible.
    root.count = Math.max(0, root.count) + entries.length;
    rootDict.set("Count", root.count);
  }

  entries.forEach((entry, i) => {
    const item = new Dict(xref);
    // Always UTF-16BE with a byte order mark, also for ASCII, so that every reader decodes the
    // title the same way. The writer encrypts it in an encrypted document.
    item.set("Title", stringToUTF16String(entry.title, true));
    item.set("Parent", root.ref);
    item.set("Dest", [entry.pageRef, Name.get("XYZ"), entry.left, entry.top, null]);
    const prev = i > 0 ? entries[i - 1].ref : lastRemaining?.ref;
    if (prev) {
      item.set("Prev", prev);
    }
    if (i < entries.length - 1) {
      item.set("Next", entries[i + 1].ref);
    }
    changes.put(entry.ref, { data: item });
  });
}
