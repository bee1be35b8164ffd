// Runs every benchmark and prints one table: each figure against its
// baseline measured in the same run, medians of BENCH_RUNS runs.
// BENCH_ONLY=a,c limits the run to some groups (a: start-up, b: documents, c: save,
// m: memory); BENCH_AGAINST=folder adds another build's start-up, launched in
// turn with this one's; BENCH_JS_PROFILE=1 adds the start-up's script profiles.
// Sections (the start-up timeline, where memory goes) follow the table.
import { measureDocuments } from "./documents.mjs";
import { measureMemory } from "./memory.mjs";
import { measureSave } from "./save.mjs";
import { measureStartup } from "./startup.mjs";
import { RUNS } from "./lib.mjs";

const only = (process.env.BENCH_ONLY || "a,b,c,m").split(",");
const groups = [
  ["a", measureStartup],
  ["b", measureDocuments],
  ["c", measureSave],
  ["m", measureMemory],
];
const rows = [];
const sections = [];
for (const [key, measure] of groups) {
  if (!only.includes(key)) {
    continue;
  }
  try {
    const result = await measure();
    rows.push(...(Array.isArray(result) ? result : result.rows));
    sections.push(...(result.sections ?? []));
  } catch (e) {
    rows.push({ id: key, what: `failed: ${e.message}`, value: null });
  }
}

const order = [
  "a",
  "a₂",
  "a′",
  "a′₂",
  "b",
  "b₀",
  "c",
  "c₁",
  "c₀",
  "d",
  "d′",
  "g",
  "e",
  "f",
  "h",
  "i",
  "i₀",
  "j",
  "k",
  "k′",
];
rows.sort((x, y) => order.indexOf(x.id) - order.indexOf(y.id));
const fmt = (v, unit = "ms") => (v === null || v === undefined ? "—" : `${v.toFixed(0)} ${unit}`);
const lines = [["", "figure", "value", "baseline", "ratio", "goal", ""]];
for (const r of rows) {
  const ratio = r.value !== null && r.base ? r.value / r.base : null;
  const figure = r.absolute ? r.value : ratio;
  const met = r.goal === null || figure === null ? "" : figure <= r.goal ? "met" : "missed";
  lines.push([
    `(${r.id})`,
    r.what,
    fmt(r.value, r.unit),
    r.base ? `${fmt(r.base, r.unit)} ${r.baseWhat}` : "—",
    ratio === null ? "—" : ratio.toFixed(2),
    r.goal === null ? "" : r.absolute ? `≤ ${r.goal} ms` : `≤ ${r.goal}`,
    met,
  ]);
}
const widths = lines[0].map((_, i) => Math.max(...lines.map((l) => l[i].length)));
console.log(`Quellin PDF benchmarks, medians of ${RUNS} runs`);
for (const [n, l] of lines.entries()) {
  console.log(
    l
      .map((c, i) => c.padEnd(widths[i]))
      .join("  ")
      .trimEnd(),
  );
  if (n === 0) {
    console.log(widths.map((w) => "-".repeat(w)).join("  "));
  }
}
for (const section of sections) {
  console.log(`\n${section}`);
}
