#!/usr/bin/env node
// Writes the light/dark fallback sheet of a style sheet: for web views whose
// style engine lacks the CSS `light-dark()` function, it repeats every
// declaration that uses `light-dark()` with static values, the light ones
// first and the dark ones under `@media (prefers-color-scheme: dark)`, all
// inside `@supports not (color: light-dark(#000, #fff))` so that web views
// with the function ignore it. Link the result directly after its sheet.
//
// The sheet is read with postcss. Nested rules are written out flat: an
// engine old enough to lack `light-dark()` may also lack CSS nesting. A nested
// selector takes its parent as `:is(...)` when the parent is a list, which
// keeps the specificity that nesting gives it, so the fallback wins where it
// must.
//
//   node tools/lightdark-fallback.mjs <sheet.css> <fallback.css>

import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";

import postcss from "postcss";

const SUPPORTS = "@supports not (color: light-dark(#000, #fff))";
const DARK = "@media (prefers-color-scheme: dark)";
// At-rules whose blocks hold no style rules for elements.
const SKIPPED_AT_RULES = new Set(["keyframes", "font-face", "page", "property", "counter-style"]);
const LIGHT_DARK = /light-dark\(/i;

// The flat selector list of a rule, with the selectors of the rules it is
// nested in resolved.
function resolveSelectors(parents, selectors) {
  if (!parents) {
    return selectors;
  }
  const parent = parents.length === 1 ? parents[0] : `:is(${parents.join(", ")})`;
  // A child without "&" is relative to its parent: a descendant, or the
  // combinator it starts with (">div" becomes "parent >div").
  return selectors.map((child) =>
    child.includes("&") ? child.replaceAll("&", parent) : `${parent} ${child}`,
  );
}

// Where a declaration stands: its flat selectors and the conditional
// at-rules around it, outermost first. Null when it is not inside a style
// rule or sits in an at-rule that holds no element styles.
function placeOf(decl) {
  const chain = [];
  for (let node = decl.parent; node && node.type !== "root"; node = node.parent) {
    chain.unshift(node);
  }
  let selectors = null;
  const atChain = [];
  for (const node of chain) {
    if (node.type === "rule") {
      selectors = resolveSelectors(selectors, node.selectors);
    } else if (node.type === "atrule") {
      if (SKIPPED_AT_RULES.has(node.name.toLowerCase().replace(/^-\w+-/, ""))) {
        return null;
      }
      atChain.push(`@${node.name} ${node.params}`.trimEnd());
    }
  }
  return selectors ? { selectors, atChain } : null;
}

// Replaces each light-dark(a, b) with a (index 0) or b (index 1), also where
// it stands inside another function such as a var() fallback.
export function pickScheme(value, index) {
  let out = "";
  let i = 0;
  const re = /light-dark\(/gi;
  let match;
  while ((match = re.exec(value)) !== null) {
    const open = match.index + match[0].length;
    let depth = 1;
    let quote = null;
    let j = open;
    for (; j < value.length && depth > 0; j++) {
      const c = value[j];
      if (quote) {
        if (c === "\\") {
          j++;
        } else if (c === quote) {
          quote = null;
        }
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (c === "(") {
        depth++;
      } else if (c === ")") {
        depth--;
      }
    }
    const args = postcss.list.comma(value.slice(open, j - 1));
    out += value.slice(i, match.index) + pickScheme(args[index] ?? args[0] ?? "", index);
    i = j;
    re.lastIndex = j;
  }
  return out + value.slice(i);
}

// Collects every declaration whose value uses light-dark(), in sheet order.
export function collectEntries(css) {
  const entries = [];
  postcss.parse(css).walkDecls((decl) => {
    if (!LIGHT_DARK.test(decl.value)) {
      return;
    }
    const place = placeOf(decl);
    if (place) {
      const value = decl.important ? `${decl.value} !important` : decl.value;
      entries.push({ ...place, prop: decl.prop, value });
    }
  });
  return entries;
}

// Writes the entries as rules, one rule for each run of entries that share
// their selectors and at-rules.
function render(entries, index, indent) {
  const lines = [];
  let open = null; // { key, pad, close }
  for (const entry of entries) {
    const key = JSON.stringify([entry.atChain, entry.selectors]);
    if (open?.key !== key) {
      if (open) {
        lines.push(...open.close);
      }
      const close = [];
      let pad = indent;
      for (const at of entry.atChain) {
        lines.push(`${pad}${at} {`);
        close.unshift(`${pad}}`);
        pad += "  ";
      }
      lines.push(`${pad}${entry.selectors.join(`,\n${pad}`)} {`);
      close.unshift(`${pad}}`);
      open = { key, pad, close };
    }
    lines.push(`${open.pad}  ${entry.prop}: ${pickScheme(entry.value, index)};`);
  }
  if (open) {
    lines.push(...open.close);
  }
  return lines;
}

export function generateFallback(css, sheetName) {
  const entries = collectEntries(css);
  return [
    `/* Generated from ${sheetName} by tools/lightdark-fallback.mjs; do not edit by hand.`,
    ` * Static light and dark values for web views without CSS light-dark(); link this`,
    ` * sheet directly after ${sheetName}. ${entries.length} declarations. */`,
    `${SUPPORTS} {`,
    ...render(entries, 0, "  "),
    `  ${DARK} {`,
    ...render(entries, 1, "    "),
    "  }",
    "}",
    "",
  ].join("\n");
}

// Regenerates `fallbackPath` from `sheetPath`; returns true when it changed.
export function writeFallback(sheetPath, fallbackPath) {
  const text = generateFallback(fs.readFileSync(sheetPath, "utf8"), path.basename(sheetPath));
  if (fs.existsSync(fallbackPath) && fs.readFileSync(fallbackPath, "utf8") === text) {
    return false;
  }
  fs.writeFileSync(fallbackPath, text);
  return true;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 4) {
    console.error("usage: node tools/lightdark-fallback.mjs <sheet.css> <fallback.css>");
    process.exit(2);
  }
  writeFallback(process.argv[2], process.argv[3]);
}
