/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Small helpers shared by the tests and the benchmarks.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const tempDirs = new Set();
process.on("exit", () => {
  for (const dir of tempDirs) {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

/**
 * A fresh folder under the system's temporary folder. It is removed with everything in it when
 * the process ends: node --test runs each test file in a process of its own, so nothing is left
 * behind once a test file has finished, even when it fails half-way.
 */
export function tempDir(prefix = "quellin-test-") {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.add(dir);
  return dir;
}

/** The median of a list of numbers (the upper one of the two middle values). */
export function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

/** Polls `predicate` until it returns a truthy value, which is returned; throws on timeout. */
export async function waitFor(
  predicate,
  { timeout = 15000, interval = 100, what = "condition" } = {},
) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await predicate();
      if (last) {
        return last;
      }
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(
    `timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ""}`,
  );
}
