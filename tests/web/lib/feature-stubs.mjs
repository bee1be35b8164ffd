// Module loader hook for the bookmark, page-menu and sanitize unit tests:
// imports of the shell's modules from inside src/web/quellin/ resolve to
// feature-fakes.mjs. Register it before importing the module under test:
//   register("./lib/feature-stubs.mjs", import.meta.url);

const FAKED = new Set(["host.js", "keys.js", "page-rebuild.js", "save.js", "tabs.js", "viewer.js"]);
const FAKES = new URL("./feature-fakes.mjs", import.meta.url).href;

export async function resolve(specifier, context, next) {
  const name = specifier.startsWith("./") ? specifier.slice(2) : null;
  if (name && FAKED.has(name) && context.parentURL?.includes("/src/web/quellin/")) {
    return { url: FAKES, shortCircuit: true };
  }
  return next(specifier, context);
}
