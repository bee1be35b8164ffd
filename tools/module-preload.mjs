// Lists the page script's modules in its HTML page, so that the web view asks
// for all of them at once.
//
// A module's imports are only requested once the module itself has arrived
// and been parsed, so the page script's tree of some forty modules loaded
// level by level, each level a round of requests to the host. A
// `<link rel="modulepreload">` for every module of the tree starts them all
// while the page is still being parsed. The list is taken from the modules'
// own static imports at build time, so it cannot fall behind the code.

import fs from "node:fs";
import path from "node:path";

// Static imports and re-exports with a relative specifier: `import x from
// "./a.js"`, `import "./a.js"`, `export { x } from "./a.js"`, over any number
// of lines.
const IMPORT =
  /^\s*(?:import\s*["'](\.{1,2}\/[^"']+)["']|(?:import|export)\b[^;"']*?\bfrom\s*["'](\.{1,2}\/[^"']+)["'])/gm;

// The modules `entry` imports, directly or not, as paths relative to `root`,
// in the order a depth-first walk finishes them, without `entry` itself.
// Throws when an import names a file that does not exist.
export function moduleTree(entry, root) {
  const seen = new Set([path.resolve(entry)]);
  const order = [];
  const visit = (file) => {
    const text = fs.readFileSync(file, "utf8");
    for (const [, bare, bound] of text.matchAll(IMPORT)) {
      const spec = bare ?? bound;
      const target = path.resolve(path.dirname(file), spec);
      if (seen.has(target)) {
        continue;
      }
      seen.add(target);
      if (!fs.existsSync(target)) {
        throw new Error(`${path.relative(root, file)} imports ${spec}, which does not exist`);
      }
      visit(target);
      order.push(path.relative(root, target).split(path.sep).join("/"));
    }
  };
  visit(path.resolve(entry));
  return order;
}

// `html` (the text of `htmlFile`) with a modulepreload link for every module
// imported by its module scripts that live in the same tree, placed after
// the script that needs them. Scripts from elsewhere (the engine and the
// viewer are copied in by the build) are left as they are.
export function withModulePreloads(html, htmlFile) {
  const dir = path.dirname(htmlFile);
  const listed = new Set();
  return html.replace(
    /^([ \t]*)<script src="([^"]+)" type="module"><\/script>\n/gm,
    (tag, indent, src) => {
      const file = path.resolve(dir, src);
      if (/^[a-z]+:/i.test(src) || !fs.existsSync(file)) {
        return tag;
      }
      const links = moduleTree(file, dir)
        .filter((rel) => !listed.has(rel))
        .map((rel) => {
          listed.add(rel);
          return `${indent}<link rel="modulepreload" href="${rel}" />\n`;
        });
      return tag + links.join("");
    },
  );
}
