// The names the host and the page share (host/contract.json) and the
// application's version (host/quellin.json), for the build steps and tests
// that run in Node. Files name them as @QUELLIN_...@; CMake fills the host's
// files the same way (host/cmake/contract.cmake).

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export function contractNames() {
  const contract = JSON.parse(fs.readFileSync(path.join(ROOT, "host", "contract.json"), "utf8"));
  const config = JSON.parse(fs.readFileSync(path.join(ROOT, "host", "quellin.json"), "utf8"));
  return { ...contract.names, QUELLIN_VERSION: config.version };
}

// Fills the names into `text`; a name the contract lacks is an error, naming
// `what` (the file).
export function fillNames(text, what, names = contractNames()) {
  return text.replace(/@(QUELLIN_[A-Z0-9_]+)@/g, (token, name) => {
    if (!Object.hasOwn(names, name)) {
      throw new Error(`${what} names ${token}, which host/contract.json does not define`);
    }
    return names[name];
  });
}
