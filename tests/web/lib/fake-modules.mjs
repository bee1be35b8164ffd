// The one module loader of the page modules' unit tests: imports of the named
// shell modules from inside src/web/quellin/ resolve to a fakes module, so the
// module under test runs against fakes with no display and no host. Each
// fakes module lists what it stands in for as `FAKED`. Call before importing
// the module under test:
//   fakeModules(new URL("./lib/save-fakes.mjs", import.meta.url), FAKED);
import { register } from "node:module";

export function fakeModules(fakesUrl, modules) {
  register(import.meta.url, { data: { fakes: String(fakesUrl), modules: [...modules] } });
}

// The loader hooks, run on the loader thread.
let fakes = null;
let faked = new Set();

export function initialize(data) {
  fakes = data?.fakes ?? null;
  faked = new Set(data?.modules ?? []);
}

export async function resolve(specifier, context, next) {
  const name = specifier.startsWith("./") ? specifier.slice(2) : null;
  if (fakes && name && faked.has(name) && context.parentURL?.includes("/src/web/quellin/")) {
    return { url: fakes, shortCircuit: true };
  }
  return next(specifier, context);
}
