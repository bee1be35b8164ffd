// A module loader hook for the page modules' unit tests: imports of the
// shell's modules from inside src/web/quellin/ resolve to page-fakes.mjs, so
// the module under test runs against fakes with no display and no host.
// Register it before importing the module under test:
//   register("./lib/stub-loader.mjs", import.meta.url);

const FAKED = new Set([
  "host.js",
  "intake.js",
  "keys.js",
  "links.js",
  "live.js",
  "recent.js",
  "sanitize.js",
  "save.js",
  "tabs.js",
  "viewer.js",
]);
const FAKES = new URL("./page-fakes.mjs", import.meta.url).href;

export async function resolve(specifier, context, next) {
  const name = specifier.startsWith("./") ? specifier.slice(2) : null;
  if (name && FAKED.has(name) && context.parentURL?.includes("/src/web/quellin/")) {
    return { url: FAKES, shortCircuit: true };
  }
  return next(specifier, context);
}
