// The accessibility tree of the running app, read over AT-SPI as a screen
// reader reads it. The headless session has no accessibility bus (every other
// test runs with NO_AT_BRIDGE=1); `startAccessibilityBus` starts one on the
// session bus for the tests that read the tree, and the app they start must
// drop NO_AT_BRIDGE (`App.start({ env: A11Y_ENV })`).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { waitFor } from "../../lib/util.mjs";

const TREE_SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), "atspi-tree.py");
// Debian's interpreter, which has the GObject bindings (python3-gi), whatever
// else comes first on the PATH.
const PYTHON = fs.existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

export const A11Y_ENV = { NO_AT_BRIDGE: null };

function gdbus(...args) {
  const r = spawnSync("gdbus", ["call", "--session", ...args], { encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : null;
}

const busCall = (...args) =>
  gdbus("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method", ...args);

// Starts the accessibility bus of the session (D-Bus activates at-spi2-core's
// launcher on the first request for its address) and marks accessibility as
// enabled, as a desktop with a screen reader running does. Returns a function
// that stops it again.
export async function startAccessibilityBus() {
  await waitFor(() => busCall("org.a11y.Bus.GetAddress"), { what: "the accessibility bus" });
  busCall("org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>");
  const owner = gdbus(
    "--dest",
    "org.freedesktop.DBus",
    "--object-path",
    "/org/freedesktop/DBus",
    "--method",
    "org.freedesktop.DBus.GetConnectionUnixProcessID",
    "org.a11y.Bus",
  );
  // The answer reads "(uint32 1234,)".
  const pid = Number(/uint32 (\d+)/.exec(owner ?? "")?.[1]);
  return async () => {
    if (!pid) {
      return;
    }
    try {
      process.kill(pid);
    } catch {
      return;
    }
    // Asking for the address again would start it again. The launcher is
    // not a child of this process: once ended it may stay a zombie.
    await waitFor(() => !running(pid), { what: "the accessibility bus to stop" });
  };
}

function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, "latin1"));
  } catch {
    return false;
  }
}

// The app's accessibility tree as a list of objects in tree order:
// { depth, role, name, states, attributes, text }. Null while the app is not
// on the desktop yet.
export function accessibilityTree(pid) {
  const r = spawnSync(PYTHON, [TREE_SCRIPT, String(pid)], {
    encoding: "utf8",
    maxBuffer: 256 * 1024 * 1024,
    timeout: 120000,
  });
  if (r.status === 3) {
    return null;
  }
  if (r.status !== 0) {
    throw new Error(`reading the accessibility tree failed: ${r.stderr || r.error}`);
  }
  return JSON.parse(r.stdout);
}

// The objects under the first object (at or after index `from`) that
// `match` accepts, with that object first.
export function subtree(nodes, match, from = 0) {
  const start = nodes.findIndex((node, i) => i >= from && match(node));
  if (start < 0) {
    return null;
  }
  const end = nodes.findIndex((node, i) => i > start && node.depth <= nodes[start].depth);
  return nodes.slice(start, end < 0 ? nodes.length : end);
}

// Waits until the tree has what `check` looks for; returns check's result.
export function waitForTree(pid, check, { timeout = 60000, what = "the accessibility tree" } = {}) {
  return waitFor(
    () => {
      const nodes = accessibilityTree(pid);
      return nodes ? check(nodes) : null;
    },
    { timeout, interval: 500, what },
  );
}
