// What the desktop around the app and a person at it do, for end-to-end
// tests: the browser opener, the file manager's open request, pointer drags.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { xdotool } from "../../lib/app.mjs";
import { ELEMENT } from "./features.mjs";

const APP_ID = "app.quellin.Pdf";

// A handler for web addresses of `schemes`, registered in a private data
// folder under `dir`: every address the app hands to the system's opener is
// appended to `record` instead of opening a browser. Start the app with
// `env`; `opened()` lists the addresses so far.
export function linkRecorder(dir, schemes = ["https", "http"]) {
  const record = path.join(dir, "opened.txt");
  const apps = path.join(dir, "applications");
  fs.mkdirSync(apps, { recursive: true });
  const script = path.join(dir, "record.sh");
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const types = schemes.map((s) => `x-scheme-handler/${s};`).join("");
  fs.writeFileSync(
    path.join(apps, "recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=${types}\n`,
  );
  fs.writeFileSync(
    path.join(apps, "mimeapps.list"),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=recorder.desktop\n`).join("")}`,
  );
  return {
    record,
    env: { XDG_DATA_HOME: dir, XDG_CONFIG_HOME: apps },
    opened: () =>
      fs.existsSync(record) ? fs.readFileSync(record, "utf8").split("\n").filter(Boolean) : [],
  };
}

// org.freedesktop.Application.Open on the running instance with `uris`, as a
// desktop's file manager sends it.
export function sendOpen(uris) {
  const r = spawnSync(
    "gdbus",
    [
      "call",
      "--session",
      "--dest",
      APP_ID,
      "--object-path",
      "/app/quellin/Pdf",
      "--method",
      "org.freedesktop.Application.Open",
      `[${uris.map((u) => `'${u}'`).join(", ")}]`,
      "{}",
    ],
    { encoding: "utf8", timeout: 30000 },
  );
  assert.equal(r.status, 0, `the Open call failed: ${r.stderr}`);
}

// A WebDriver pointer drag: presses at `start` ({x, y} from the centre of the
// element `elementId`), moves by each of `moves` in turn and releases.
export async function dragPointer(app, elementId, start, moves) {
  await app.client.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: { [ELEMENT]: elementId }, ...start },
        { type: "pointerDown", button: 0 },
        ...moves.map((by) => ({ type: "pointerMove", origin: "pointer", duration: 100, ...by })),
        { type: "pointerUp", button: 0 },
      ],
    },
  ]);
  await app.client.releaseActions();
}

// A drag across the screen as the window system sees it: presses at `grip`
// ([x, y]), moves through `points` in small steps (GTK tracks a drag from the
// motion events) and releases at the last one.
export async function dragOnScreen(grip, points) {
  xdotool("mousemove", "--sync", String(grip[0]), String(grip[1]));
  xdotool("mousedown", "1");
  let [x, y] = grip;
  for (const [tx, ty] of points) {
    for (let step = 1; step <= 8; step++) {
      xdotool(
        "mousemove",
        String(Math.round(x + ((tx - x) * step) / 8)),
        String(Math.round(y + ((ty - y) * step) / 8)),
      );
      await sleep(30);
    }
    [x, y] = [tx, ty];
  }
  await sleep(150);
  xdotool("mouseup", "1");
}
