#!/usr/bin/env node
// Writes the light/dark fallback sheet of a style sheet: for web views whose
// style engine lacks the CSS `light-dark()` function, it repeats every
// declaration that uses `light-dark()` with static values, the light ones
// first and the dark ones under `@media (prefers-color-scheme: dark)`, all
// inside `@supports not (color: light-dark(#000, #fff))` so that web views
// with the function ignore it. Link the result directly after its sheet.
//
// Nested rules are written out flat: an engine old enough to lack
// `light-dark()` may also lack CSS nesting. A nested selector takes its
// parent as `:is(...)` when the parent is a list, which keeps the
// specificity that nesting gives it, so the fallback wins where it must.
//
//   node tools/lightdark-fallback.mjs <sheet.css> <fallback.css>

import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";

const SUPPORTS = "@supports not (color: light-dark(#000, #fff))";
const DARK = "@media (prefers-color-scheme: dark)";
// At-rules whose blocks hold no style rules for elements.
const SKIPPED_AT_RULES = ["@keyframes", "@font-face", "@page", "@property", "@counter-style"];

function stripComments(css) {
  let out = "";
  let quote = null;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (quote) {
      out += c;
      if (c === "\\") {
        out += css[++i] ?? "";
      } else if (c === quote) {
        quote = null;
      }
    } else if (c === '"' || c === "'") {
      quote = c;
      out += c;
    } else if (c === "/" && css[i + 1] === "*") {
      const end = css.indexOf("*/", i + 2);
      i = end === -1 ? css.length : end + 1;
    } else {
      out += c;
    }
  }
  return out;
}

// Parses a block's content into declarations, rules and at-rules.
function parseBlock(css, start) {
  const items = [];
  let i = start;
  let text = "";
  let depth = 0; // parentheses and brackets
  let quote = null;
  while (i < css.length) {
    const c = css[i];
    if (quote) {
      text += c;
      if (c === "\\") {
        text += css[++i] ?? "";
      } else if (c === quote) {
        quote = null;
      }
      i++;
      continue;
    }
    if (c === '"' || c === "'") {
      quote = c;
    } else if (c === "(" || c === "[") {
      depth++;
    } else if (c === ")" || c === "]") {
      depth--;
    } else if (depth === 0 && c === "{") {
      const prelude = text.trim();
      const [children, next] = parseBlock(css, i + 1);
      items.push(
        prelude.startsWith("@")
          ? { type: "at", prelude, children }
          : { type: "rule", prelude, children },
      );
      text = "";
      i = next;
      continue;
    } else if (depth === 0 && (c === ";" || c === "}")) {
      pushStatement(items, text);
      text = "";
      i++;
      if (c === "}") {
        return [items, i];
      }
      continue;
    }
    text += c;
    i++;
  }
  pushStatement(items, text);
  return [items, i];
}

function pushStatement(items, text) {
  const statement = text.trim();
  if (!statement || statement.startsWith("@")) {
    return;
  }
  const colon = statement.indexOf(":");
  if (colon > 0) {
    items.push({
      type: "decl",
      prop: statement.slice(0, colon).trim(),
      value: statement.slice(colon + 1).trim(),
    });
  }
}

// Splits at top-level commas (outside parentheses, brackets and strings).
function splitTopLevel(text) {
  const parts = [];
  let depth = 0;
  let quote = null;
  let current = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") {
        current += c + (text[++i] ?? "");
        continue;
      }
      if (c === quote) {
        quote = null;
      }
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === "(" || c === "[") {
      depth++;
    } else if (c === ")" || c === "]") {
      depth--;
    } else if (c === "," && depth === 0) {
      parts.push(current.trim());
      current = "";
      continue;
    }
    current += c;
  }
  parts.push(current.trim());
  return parts.filter(Boolean);
}

function resolveSelectors(parents, prelude) {
  const children = splitTopLevel(prelude);
  if (!parents) {
    return children;
  }
  const parent = parents.length === 1 ? parents[0] : `:is(${parents.join(", ")})`;
  return children.map((child) => {
    // A child without "&" is relative to its parent: a descendant, or the
    // combinator it starts with (">div" becomes "parent >div").
    return child.includes("&") ? child.replaceAll("&", parent) : `${parent} ${child}`;
  });
}

// Collects every declaration using light-dark(), with its flat selector list
// and the chain of conditional at-rules around it.
function collect(items, selectors, atChain, out) {
  for (const item of items) {
    if (item.type === "decl") {
      if (selectors && /light-dark\(/i.test(item.value)) {
        out.push({ selectors, atChain, prop: item.prop, value: item.value });
      }
    } else if (item.type === "rule") {
      collect(item.children, resolveSelectors(selectors, item.prelude), atChain, out);
    } else {
      const name = item.prelude.split(/[\s(]/, 1)[0].toLowerCase();
      if (!SKIPPED_AT_RULES.includes(name)) {
        collect(item.children, selectors, [...atChain, item.prelude], out);
      }
    }
  }
  return out;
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
    let j = open;
    for (; j < value.length && depth > 0; j++) {
      if (value[j] === "(") {
        depth++;
      } else if (value[j] === ")") {
        depth--;
      }
    }
    const args = splitTopLevel(value.slice(open, j - 1));
    out += value.slice(i, match.index) + pickScheme(args[index] ?? args[0] ?? "", index);
    i = j;
    re.lastIndex = j;
  }
  return out + value.slice(i);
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
  const [items] = parseBlock(stripComments(css), 0);
  const entries = collect(items, null, [], []);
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
