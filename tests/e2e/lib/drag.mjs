// Real drags of files onto the window, from a small GTK drag source
// (fixtures/drag_source.c) driven with xdotool, as a file manager would.
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { ROOT, tempDir, waitFor } from "../../lib/app.mjs";
import { dragOnScreen } from "./desktop.mjs";

let sourceBin = null;

function dragSource() {
  if (!sourceBin) {
    sourceBin = path.join(tempDir("quellin-fixture-"), "drag_source");
    const flags = execFileSync("pkg-config", ["--cflags", "--libs", "gtk+-3.0"], {
      encoding: "utf8",
    })
      .trim()
      .split(/\s+/);
    execFileSync("cc", [
      "-Wall",
      "-o",
      sourceBin,
      path.join(ROOT, "tests", "e2e", "fixtures", "drag_source.c"),
      ...flags,
    ]);
  }
  return sourceBin;
}

/**
 * Drags `files` from a drag source beside the window and drops them at the window point
 * (x, y) of `app`'s web view, moving the pointer in small steps as a hand would.
 */
export async function dropFiles(app, files, { x, y }) {
  const SOURCE = { x: 1180, y: 100 };
  const grip = [SOURCE.x + 100, SOURCE.y + 100];
  const source = spawn(dragSource(), [String(SOURCE.x), String(SOURCE.y), ...files], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let output = "";
  source.stdout.on("data", (d) => (output += d.toString()));
  try {
    await waitFor(() => output.includes("ready"), { what: "the drag source" });
    const { X, Y } = app.geometry();
    const target = [X + Math.round(x), Y + Math.round(y)];
    await dragOnScreen(grip, [[1050, 250], target, [target[0] + 2, target[1] + 2], target]);
    await waitFor(() => output.includes("end"), { what: "the drag to end" });
  } finally {
    source.kill();
  }
}
