// Small native programs the end-to-end tests run beside the app (a drag
// source, a window manager's close request), built from tests/e2e/fixtures.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { ROOT, tempDir } from "../../lib/app.mjs";

// Compiles fixtures/NAME.c against the pkg-config package `pkg` and returns
// the program's path.
export function buildFixture(name, pkg) {
  const out = path.join(tempDir("quellin-fixture-"), name);
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", pkg], { encoding: "utf8" })
    .trim()
    .split(/\s+/);
  execFileSync("cc", [
    "-Wall",
    "-o",
    out,
    path.join(ROOT, "tests", "e2e", "fixtures", `${name}.c`),
    ...flags,
  ]);
  return out;
}
