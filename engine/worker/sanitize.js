/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Sanitized rebuild: the parts that pdf.js's page rebuilder (PDFEditor) needs beyond its own
// `sanitize` flag. Spliced into the worker module like the outline rewriting, so it uses the
// bundle's Dict, Name and isName directly.

/**
 * The action to copy for an outline item that the sanitized rebuild keeps without a
 * destination. pdf.js keeps an item whose script merely opens a web address (it recognises
 * `app.launchURL(...)` and similar as a link) and would copy that script verbatim, and it copies
 * any action's /Next chain, which can carry further scripts. A sanitized file must hold no
 * JavaScript, so the script becomes the plain web link it stands for, and no chain is copied.
 * Returns null when nothing safe is left to copy.
 */
function quellinSanitizedOutlineAction(action, item) {
  if (!(action instanceof Dict)) {
    return null;
  }
  if (isName(action.get("S"), "JavaScript")) {
    // `item.url` is pdf.js's validated absolute form of the address: plain ASCII, as a URI
    // action's string must be.
    if (typeof item.url !== "string") {
      return null;
    }
    const link = new Dict(null);
    link.set("S", Name.get("URI"));
    link.set("URI", item.url);
    return link;
  }
  const copy = action.clone();
  copy.delete("Next");
  return copy;
}

/** Whether a resolved object is a JavaScript action. */
function quellinIsScriptAction(action) {
  return action instanceof Dict && isName(action.get("S"), "JavaScript");
}

/**
 * What a sanitized copy keeps of an action value `raw` (as stored, possibly a reference): the
 * value itself when it is no JavaScript action, a plain web link when the script does nothing
 * but open a web address (the way pdf.js itself reads such scripts), or null when nothing safe
 * is left.
 */
async function quellinSafeAction(raw, xref) {
  let action;
  try {
    action = await xref.fetchIfRefAsync(raw);
  } catch {
    return null;
  }
  if (!quellinIsScriptAction(action)) {
    return raw;
  }
  const script = action.get("JS");
  let text = null;
  if (script instanceof BaseStream) {
    text = script.getString();
  } else if (typeof script === "string") {
    text = script;
  }
  const jsUrl = text && recoverJsURL(stringToPDFString(text, true));
  const url =
    jsUrl &&
    createValidAbsoluteUrl(jsUrl.url, null, { addDefaultProtocol: true, tryConvertEncoding: true });
  if (!url) {
    return null;
  }
  const link = new Dict(null);
  link.set("S", Name.get("URI"));
  link.set("URI", url.href);
  return link;
}

/**
 * Strips one dictionary that the sanitized rebuild is about to copy (always a copy, never the
 * loaded document's own object), before its entries are followed: every JavaScript action it
 * points to through /A, /OpenAction, /Next or its additional actions (/AA) goes, a script inside
 * any other action (a rendition's /JS) goes, and so do XMP streams (/Metadata of pages, images
 * and form XObjects) and the private data of the applications that made the file (/PieceInfo,
 * /PTEX.* such as an embedded figure's /PTEX.InfoDict). Since the references are gone before
 * they are followed, the objects behind them are never copied.
 */
async function quellinSanitizeDict(dict, xref) {
  for (const key of dict.getKeys()) {
    if (key === "Metadata" || key === "PieceInfo" || key === "JS" || key.startsWith("PTEX.")) {
      dict.delete(key);
    }
  }
  if (isName(dict.get("S"), "JavaScript")) {
    // Reached through an entry that is not an action slot: keep the object, empty.
    for (const key of dict.getKeys()) {
      dict.delete(key);
    }
    return;
  }
  for (const key of ["A", "OpenAction"]) {
    if (dict.has(key)) {
      const safe = await quellinSafeAction(dict.getRaw(key), xref);
      if (safe === null) {
        dict.delete(key);
      } else {
        dict.set(key, safe);
      }
    }
  }
  if (dict.has("Next")) {
    const next = await xref.fetchIfRefAsync(dict.getRaw("Next")).catch(() => null);
    const chain = Array.isArray(next) ? next : [dict.getRaw("Next")];
    const kept = [];
    for (const raw of chain) {
      const safe = await quellinSafeAction(raw, xref);
      if (safe !== null) {
        kept.push(safe);
      }
    }
    if (kept.length === 0) {
      dict.delete("Next");
    } else {
      dict.set("Next", Array.isArray(next) ? kept : kept[0]);
    }
  }
  if (dict.has("AA")) {
    const triggers = await xref.fetchIfRefAsync(dict.getRaw("AA")).catch(() => null);
    const kept = new Dict(null);
    if (triggers instanceof Dict) {
      for (const [trigger, raw] of triggers.getRawEntries()) {
        const safe = await quellinSafeAction(raw, xref);
        if (safe !== null) {
          kept.set(trigger, safe);
        }
      }
    }
    if (kept.size === 0) {
      dict.delete("AA");
    } else {
      dict.set("AA", kept);
    }
  }
}
