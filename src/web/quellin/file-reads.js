// Which read of a file each shown document came from. The host checks a save
// over a tab's own file against the version of the file it last served the
// page (see save.js), so a read made for a document not yet shown (a reload
// under way when another program changed the file) would let a save of the
// older document pass that check and replace the newer file. The page counts
// its reads of every file and notes which one each shown document came from:
// a document whose read is no longer the latest was not what the host last
// served, and a save of it treats the file as changed.

import { host } from "./host.js";

// By path: the number of the latest read started, and how many still run.
const reads = new Map();
// By document: the path and number of the read it was opened from.
const sources = new WeakMap();

function entryFor(path) {
  let entry = reads.get(path);
  if (!entry) {
    entry = { seq: 0, pending: 0 };
    reads.set(path, entry);
  }
  return entry;
}

// Reads `path` through the host; resolves with the bytes and the read's number.
export async function readCounted(path) {
  const entry = entryFor(path);
  entry.seq += 1;
  const seq = entry.seq;
  entry.pending += 1;
  try {
    return { bytes: await host.readFile(path), seq };
  } finally {
    entry.pending -= 1;
  }
}

// Notes that `doc`, now shown, was opened from read number `seq` of `path`.
export function noteOpenedFrom(doc, path, seq) {
  if (doc && typeof doc === "object" && Number.isInteger(seq)) {
    sources.set(doc, { path, seq });
  }
}

// Whether the host may have served `path` since `doc` was read from it: a
// later read has started. A document of unknown origin (one made in memory,
// or read before any counted read) is left to the host's own check.
export function readSince(doc, path) {
  const entry = reads.get(path);
  const source = doc && typeof doc === "object" ? sources.get(doc) : null;
  if (!entry || !source || source.path !== path) {
    return false;
  }
  return entry.pending > 0 || entry.seq !== source.seq;
}

export function resetFileReadsForTests() {
  reads.clear();
}
