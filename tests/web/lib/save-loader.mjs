// A module loader hook for the save and link modules' unit tests: imports of
// the shell's modules from inside src/web/quellin/ resolve to save-fakes.mjs.
// Register it before importing the module under test:
//   register("./lib/save-loader.mjs", import.meta.url);

const FAKED = new Set([
  "attachments.js",
  "guards.js",
  "host.js",
  "live.js",
  "tabs.js",
  "viewer.js",
]);
const FAKES = new URL("./save-fakes.mjs", import.meta.url).href;

export async function resolve(specifier, context, next) {
  const name = specifier.startsWith("./") ? specifier.slice(2) : null;
  if (name && FAKED.has(name) && context.parentURL?.includes("/src/web/quellin/")) {
    return { url: FAKES, shortCircuit: true };
  }
  return next(specifier, context);
}
