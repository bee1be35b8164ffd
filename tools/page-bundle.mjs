// Joins each of our pages' module scripts and every module it imports into
// one file.
//
// The page script is some forty modules. The web view fetches, parses, links
// and instantiates each of them on its own, all on the page's main thread
// while the viewer starts; as one file the viewer is ready some 70 ms sooner.
// esbuild (a development dependency) joins them with the modules' own
// semantics: evaluation order, live bindings and cycles as the web view would
// have them. Layout and most comments stay, and so do names, except where two
// modules declare the same top-level name, so messages and stack traces still
// read much as the sources.

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

// The module scripts of a page, in document order: `<script src="X"
// type="module">` whose X is a file beside the page (the engine and the
// viewer, copied in by the build, are not).
export function ownModuleScripts(html, htmlFile) {
  const dir = path.dirname(htmlFile);
  return [...html.matchAll(/<script src="([^"]+)" type="module"><\/script>/g)]
    .map(([, src]) => src)
    .filter((src) => !/^[a-z]+:/i.test(src) && fs.existsSync(path.resolve(dir, src)));
}

// Bundles the module script `entry` (a path under `root`). Returns its text and
// the files joined into it, `entry` included, as paths relative to `root`
// with "/". Throws with esbuild's message when a module cannot be resolved or
// parsed.
export function bundleModule(entry, root) {
  const esbuild = createRequire(import.meta.url)("esbuild");
  let result;
  try {
    result = esbuild.buildSync({
      entryPoints: [path.resolve(entry)],
      absWorkingDir: path.resolve(root),
      bundle: true,
      format: "esm",
      target: "esnext",
      charset: "utf8",
      legalComments: "none",
      metafile: true,
      write: false,
      logLevel: "silent",
    });
  } catch (error) {
    const first = error.errors?.[0];
    const where = first?.location ? `${first.location.file}: ` : "";
    throw new Error(first ? `${where}${first.text}` : error.message, { cause: error });
  }
  return {
    text: result.outputFiles[0].text,
    inputs: Object.keys(result.metafile.inputs).map((rel) => rel.split(path.sep).join("/")),
  };
}

// The bundles of the page `htmlFile` (a path under `root`), by the path of
// their module script relative to `root`. Two module scripts of one page must
// not share a module: joined into both, it would run twice, each copy with
// state of its own.
export function bundlePage(htmlFile, root) {
  const bundles = new Map();
  const owner = new Map();
  for (const src of ownModuleScripts(fs.readFileSync(htmlFile, "utf8"), htmlFile)) {
    const entry = path
      .relative(root, path.resolve(path.dirname(htmlFile), src))
      .split(path.sep)
      .join("/");
    const bundle = bundleModule(path.join(root, entry), root);
    for (const input of bundle.inputs) {
      if (owner.has(input) && owner.get(input) !== entry) {
        throw new Error(
          `${owner.get(input)} and ${entry} both import ${input}; load it from one of them`,
        );
      }
      owner.set(input, entry);
    }
    bundles.set(entry, bundle);
  }
  return bundles;
}
