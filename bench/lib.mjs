// Shared pieces of the benchmarks: medians, process figures from /proc, the
// documents the benchmarks make, and page scripts that time page 1 painting.
import crypto from "node:crypto";
import fs from "node:fs";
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
