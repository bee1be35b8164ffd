// Shared pieces of the benchmarks: medians, process figures from /proc, the
// documents the benchmarks make, and page scripts that time page 1 painting.
import crypto from "node:crypto";
import fs from "node:fs";
import { PdfBuilder } from "../tests/lib/fixtures.mjs";
import { descendants } from "../tests/lib/processes.mjs";

export const RUNS = Number(process.env.BENCH_RUNS || 5);

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

// Writes a PDF of `pages` pages, each drawing its number and an uncompressed
// RGB image of random bytes, so the file has about `pages * imageBytes` bytes
// that no layer can shortcut by compression.
export function writeImagePdf(file, { pages, imageBytes }) {
  const side = Math.floor(Math.sqrt(imageBytes / 3));
  const chunks = [];
  let length = 0;
  const offsets = [];
  const push = (b) => {
    const buf = typeof b === "string" ? Buffer.from(b, "latin1") : b;
    chunks.push(buf);
    length += buf.length;
  };
  const obj = (n, ...parts) => {
    offsets[n] = length;
    push(`${n} 0 obj\n`);
    for (const p of parts) {
      push(p);
    }
    push("\nendobj\n");
  };
  push("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const pageObj = (i) => 3 + i * 3;
  const kids = Array.from({ length: pages }, (_, i) => `${pageObj(i)} 0 R`).join(" ");
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  obj(2, `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  const font = 3 + pages * 3;
  for (let i = 0; i < pages; i++) {
    const p = pageObj(i);
    const content = `q 400 0 0 400 100 300 cm /Im0 Do Q BT /F1 36 Tf 100 200 Td (Page ${i + 1}) Tj ET\n`;
    obj(
      p,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${p + 1} 0 R ` +
        `/Resources << /XObject << /Im0 ${p + 2} 0 R >> /Font << /F1 ${font} 0 R >> >> >>`,
    );
    obj(p + 1, `<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    const pixels = crypto.randomBytes(side * side * 3);
    obj(
      p + 2,
      `<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB ` +
        `/BitsPerComponent 8 /Length ${pixels.length} >>\nstream\n`,
      pixels,
      "\nendstream",
    );
  }
  obj(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const xref = length;
  let table = `xref\n0 ${font + 1}\n0000000000 65535 f \n`;
  for (let n = 1; n <= font; n++) {
    table += `${String(offsets[n]).padStart(10, "0")} 00000 n \n`;
  }
  push(table);
  push(`trailer\n<< /Size ${font + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  fs.writeFileSync(file, Buffer.concat(chunks));
}

// CPU time (user + system) of a process in milliseconds.
export function cpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "latin1");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  // utime and stime are fields 14 and 15 of the whole line.
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

// Resident memory of a process in KiB.
export function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "latin1");
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
}

// The process and its descendants (the web and network processes of the
// view).
export function processTree(root) {
  return [root, ...descendants(root)];
}

export function commandOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0];
  } catch {
    return "";
  }
}

// Page-side helper, installed once: `__benchPainted()` resolves with the time
// at which page 1 of the next document finished rendering.
export const PAINT_HELPER = `
  if (!window.__benchPainted) {
    window.__benchPainted = () => new Promise((resolve) => {
      const bus = PDFViewerApplication.eventBus;
      const onRendered = (e) => {
        if (e.pageNumber === 1) {
          bus.off("pagerendered", onRendered);
          resolve(performance.now());
        }
      };
      bus.on("pagerendered", onRendered);
    });
  }`;

// Proportional set size of a process in KiB: its private pages plus its share
// of pages it shares with others, so that a sum over processes counts shared
// libraries and shared memory once.
export function pssKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// PSS of every process under `root` (the root too unless `withRoot` is false).
export function treePssKiB(root, { withRoot = true } = {}) {
  return processTree(root)
    .filter((p) => withRoot || p !== root)
    .reduce((sum, p) => sum + pssKiB(p), 0);
}

// Where a process's PSS goes, by kind of mapping, in KiB, largest first.
export function pssByKind(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps`, "latin1");
  } catch {
    return [];
  }
  const kinds = new Map();
  let kind = null;
  for (const line of text.split("\n")) {
    const header = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      kind = mappingKind(header[1], header[2]);
      continue;
    }
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (pss && kind) {
      kinds.set(kind, (kinds.get(kind) ?? 0) + Number(pss[1]));
    }
  }
  return [...kinds].sort((a, b) => b[1] - a[1]);
}

function mappingKind(perms, name) {
  if (!name) {
    return perms.includes("x") ? "anonymous executable (JIT code)" : "anonymous (JS heaps, malloc)";
  }
  if (name === "[heap]") {
    return "brk heap (malloc)";
  }
  if (name.startsWith("[stack")) {
    return "stacks";
  }
  if (/\.(ttf|otf|pfb|ttc)$|fontconfig/.test(name)) {
    return "font files";
  }
  if (/^\/memfd:|^\/dev\/shm|SYSV/.test(name)) {
    return "shared memory (bitmaps shared with the UI process)";
  }
  if (/^\/dev\/dri|\/dev\/nvidia/.test(name)) {
    return "GPU buffers";
  }
  if (/\.so(\.|$)/.test(name)) {
    return "libraries";
  }
  if (name.startsWith("[")) {
    return `kernel ${name}`;
  }
  return "other files";
}

const PAPER_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Writes a paper-like PDF of about 1 MB: `pages` pages of text set in an
// embedded TrueType font (when the system has it) and the standard Helvetica
// around a figure (an uncompressed RGB image of random bytes).
// `seed` varies the figures, so that every file is a document of its own.
export function writePaperPdf(file, { pages = 14, imageBytes = 20000, seed = 0 } = {}) {
  const side = Math.floor(Math.sqrt(imageBytes / 3));
  const builder = new PdfBuilder();
  const pagesNum = builder.reserve();
  const fonts = [PAPER_FONT]
    .filter((f) => fs.existsSync(f))
    .map((f) => {
      const bytes = fs.readFileSync(f);
      const fontFile = builder.add(PdfBuilder.stream(`/Length1 ${bytes.length}`, bytes));
      const descriptor = builder.add(
        `<< /Type /FontDescriptor /FontName /Paper0 /Flags 32 /FontBBox [-1021 -463 1793 1232] ` +
          `/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 ${fontFile} 0 R >>`,
      );
      return builder.add(
        `<< /Type /Font /Subtype /TrueType /BaseFont /Paper0 /FirstChar 32 /LastChar 126 ` +
          `/Widths [${Array(95).fill(560).join(" ")}] /Encoding /WinAnsiEncoding ` +
          `/FontDescriptor ${descriptor} 0 R >>`,
      );
    });
  fonts.push(builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  const fontRes = fonts.map((n, i) => `/F${i} ${n} 0 R`).join(" ");
  const words = "the engine draws each page of a paper with its fonts and figures in place".split(
    " ",
  );
  const kids = [];
  for (let i = 0; i < pages; i++) {
    const pixels = crypto.randomBytes(side * side * 3);
    pixels[0] = seed & 0xff;
    const image = builder.add(
      PdfBuilder.stream(
        `/Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB /BitsPerComponent 8`,
        pixels,
      ),
    );
    let text = `BT /F0 18 Tf 72 740 Td (Section ${i + 1}: measured figures) Tj ET\n`;
    for (let line = 0; line < 30; line++) {
      const sentence = Array.from(
        { length: 12 },
        (_, w) => words[(w * 7 + line + i + seed) % words.length],
      ).join(" ");
      text += `BT /F${line % fonts.length} 10 Tf 72 ${700 - line * 13} Td (${sentence}) Tj ET\n`;
    }
    text += "q 220 0 0 220 196 50 cm /Im0 Do Q\n";
    const content = builder.add(PdfBuilder.stream("", text));
    kids.push(
      builder.add(
        `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] /Contents ${content} 0 R ` +
          `/Resources << /XObject << /Im0 ${image} 0 R >> /Font << ${fontRes} >> >> >>`,
      ),
    );
  }
  builder.set(
    pagesNum,
    `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${pages} >>`,
  );
  const root = builder.add(`<< /Type /Catalog /Pages ${pagesNum} 0 R >>`);
  fs.writeFileSync(file, builder.toBytes({ root }));
}

// Round trips of a trivial WebDriver script: `idle` before, `during` while
// the page runs `script` (an async body with `args[0]` = `arg`), in ms.
export async function pingsWhile(app, script, arg) {
  const ping = async () => {
    const t0 = performance.now();
    await app.exec("return 1");
    return performance.now() - t0;
  };
  const idle = [];
  for (let i = 0; i < 10; i++) {
    idle.push(await ping());
  }
  await app.exec(
    `window.__benchBusy = true;
     (async (args) => { ${script}; })([arguments[0]]).finally(() => { window.__benchBusy = false; });
     return true;`,
    arg,
  );
  const during = [];
  while (true) {
    const t0 = performance.now();
    const busy = await app.exec("return window.__benchBusy");
    during.push(performance.now() - t0);
    if (!busy) {
      break;
    }
  }
  return { idle, during };
}
