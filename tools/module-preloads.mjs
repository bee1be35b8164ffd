// The page's modules form an import tree several levels deep, and the browser
// asks for each level only once the one above it has arrived and been parsed.
// viewer.html marks a place where every module of web/quellin/ is named for
// preloading, so that all of them are asked for at once with the page.

import fs from "node:fs";

export const PRELOAD_MARK = "<!-- @module-preloads@ -->";

// `text` with the mark replaced by a preload link for each module in `folder`
// (the page's quellin/ folder), in name order; text without the mark is kept.
export function withModulePreloads(text, folder) {
  const at = /^([ \t]*)<!-- @module-preloads@ -->/m.exec(text);
  if (!at) {
    return text;
  }
  const links = fs
    .readdirSync(folder, { withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith(".js"))
    .map((entry) => entry.name)
    .sort()
    .map((name) => `<link rel="modulepreload" href="quellin/${name}" />`);
  return text.replace(PRELOAD_MARK, links.join(`\n${at[1]}`));
}
