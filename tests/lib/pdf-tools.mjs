/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Wrappers for the independent PDF tools (qpdf, mutool) that check the files the application
// and its engine write, shared by the engine tests, the end-to-end tests and the benchmarks.

import { execFileSync } from "node:child_process";

export function run(command, args) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

/** `qpdf --check`; throws (with qpdf's output) unless the file has no errors and no warnings. */
export function qpdfCheck(file, password) {
  const args = password ? [`--password=${password}`] : [];
  const output = run("qpdf", [...args, "--check", file]);
  if (!output.includes("No syntax or stream encoding errors found")) {
    throw new Error(`qpdf --check failed for ${file}:\n${output}`);
  }
  return output;
}

/**
 * The file's objects as qpdf reads them (JSON v2): object key "N G" to its value, strings in
 * qpdf's "u:" (text) or "b:" (hex bytes) form. Streams map to their dictionary.
 */
export function qpdfObjects(file, password) {
  const args = password ? [`--password=${password}`] : [];
  const json = JSON.parse(run("qpdf", [...args, "--json=2", "--json-key=qpdf", file]));
  const objects = {};
  for (const [key, value] of Object.entries(json.qpdf[1])) {
    const match = /^obj:(\d+) (\d+) R$/.exec(key);
    if (match) {
      objects[`${match[1]} ${match[2]}`] = value.value ?? value.stream?.dict;
    }
  }
  return { trailer: json.qpdf[1].trailer.value, objects };
}

/** `mutool show FILE outline`: one line per item, its open (-), closed (+) or leaf (|) mark. */
export function mutoolOutline(file, password) {
  const args = password ? ["-p", password] : [];
  return run("mutool", ["show", ...args, file, "outline"]);
}

/** The outline as mutool reads it: [{mark, depth, title}] in display order. */
export function outlineEntries(file, password) {
  return mutoolOutline(file, password)
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const match = /^([|+-])(\t+)"(.*)"\t/.exec(line);
      if (!match) {
        throw new Error(`unexpected mutool outline line: ${line}`);
      }
      return { mark: match[1], depth: match[2].length - 1, title: match[3] };
    });
}

/** The qpdf object referenced by a JSON reference string such as "12 0 R". */
export function deref(objects, reference) {
  const match = /^(\d+) (\d+) R$/.exec(reference ?? "");
  return match ? objects[`${match[1]} ${match[2]}`] : undefined;
}

/** The form's fields as qpdf reads them: [{name, value, page}], values in qpdf's "u:" form. */
export function formFields(file, password) {
  const args = password ? [`--password=${password}`] : [];
  const json = JSON.parse(run("qpdf", [...args, "--json=2", "--json-key=acroform", file]));
  return json.acroform.fields.map((f) => ({
    name: f.fullname,
    value: f.value,
    page: f.pageposfrom1,
  }));
}

/** The annotation subtypes of each page in order, as qpdf reads them: [["/Widget", ...], ...]. */
export function annotationSubtypesByPage(file, password) {
  const { trailer, objects } = qpdfObjects(file, password);
  const pages = [];
  const visit = (ref) => {
    const node = deref(objects, ref);
    if (node?.["/Type"] === "/Pages") {
      node["/Kids"].forEach(visit);
      return;
    }
    const annots = node?.["/Annots"];
    const list = typeof annots === "string" ? deref(objects, annots) : (annots ?? []);
    pages.push(list.map((a) => (typeof a === "string" ? deref(objects, a) : a)?.["/Subtype"]));
  };
  visit(deref(objects, trailer["/Root"])["/Pages"]);
  return pages;
}

/** The text of a qpdf JSON string ("u:…" or "b:…" hex bytes, read as Latin-1 or UTF-16BE). */
function qpdfText(value) {
  if (typeof value !== "string") {
    return null;
  }
  if (value.startsWith("u:")) {
    return value.slice(2);
  }
  if (value.startsWith("b:")) {
    const bytes = Buffer.from(value.slice(2), "hex");
    if (bytes[0] === 0xfe && bytes[1] === 0xff) {
      return bytes.subarray(2).swap16().toString("utf16le");
    }
    return bytes.toString("latin1");
  }
  return value;
}

/**
 * Reads a file's structure with qpdf: its page objects in order, its objects, a resolver from a
 * destination (array, name or string) to a 1-based page number, and the outline with each
 * item's page: [{title, depth, page}] in display order (page null when it has no target).
 */
export function qpdfStructure(file, password) {
  const args = password ? [`--password=${password}`] : [];
  const json = JSON.parse(
    run("qpdf", [...args, "--json=2", "--json-key=pages", "--json-key=qpdf", file]),
  );
  const objects = {};
  for (const [key, value] of Object.entries(json.qpdf[1])) {
    const match = /^obj:(\d+) (\d+) R$/.exec(key);
    if (match) {
      objects[`${match[1]} ${match[2]}`] = value.value ?? value.stream?.dict;
    }
  }
  const get = (value) =>
    typeof value === "string" && / R$/.test(value) ? deref(objects, value) : value;
  const pages = json.pages.map((page) => page.object);
  const catalog = get(json.qpdf[1].trailer.value["/Root"]);

  const named = new Map();
  const oldDests = get(catalog["/Dests"]);
  for (const [key, value] of Object.entries(oldDests ?? {})) {
    named.set(key.slice(1), get(value));
  }
  const walkNames = (node) => {
    node = get(node);
    const names = get(node?.["/Names"]) ?? [];
    for (let i = 0; i + 1 < names.length; i += 2) {
      named.set(qpdfText(names[i]), get(names[i + 1]));
    }
    for (const kid of get(node?.["/Kids"]) ?? []) {
      walkNames(kid);
    }
  };
  walkNames(get(get(catalog["/Names"])?.["/Dests"]));

  const pageOf = (dest) => {
    dest = get(dest);
    if (typeof dest === "string") {
      const target = named.get(dest.startsWith("/") ? dest.slice(1) : qpdfText(dest));
      return target ? pageOf(target["/D"] ?? target) : null;
    }
    if (Array.isArray(dest)) {
      const index = pages.indexOf(dest[0]);
      return index < 0 ? null : index + 1;
    }
    return null;
  };
  const targetOf = (dict) => {
    if (dict["/Dest"] !== undefined) {
      return pageOf(dict["/Dest"]);
    }
    const action = get(dict["/A"]);
    return action?.["/S"] === "/GoTo" ? pageOf(action["/D"]) : null;
  };

  const outline = [];
  const walk = (first, depth) => {
    const seen = new Set();
    for (let ref = first; ref && !seen.has(ref); ref = get(ref)["/Next"]) {
      seen.add(ref);
      const item = get(ref);
      outline.push({ title: qpdfText(item["/Title"]), depth, page: targetOf(item) });
      if (item["/First"]) {
        walk(item["/First"], depth + 1);
      }
    }
  };
  const root = get(catalog["/Outlines"]);
  if (root?.["/First"]) {
    walk(root["/First"], 0);
  }
  return { pages, objects, get, pageOf, targetOf, outline };
}
