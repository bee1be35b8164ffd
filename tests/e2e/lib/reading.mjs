// Documents for the reading features (Find All, link previews, Dark Pages),
// written with the shared fixture builder: a book of generated prose with a
// table of contents and citations that link inside it, and a page with a
// photograph between two paragraphs.
import zlib from "node:zlib";

import { PdfBuilder } from "../../lib/fixtures.mjs";

// Words of the prose. Case, diacritics and words inside longer words are
// there for the find options to tell apart.
const WORDS = (
  "the of analysis and data Analysis to in database a is café naïve for metadata " +
  "that cafe with Data as model on résumé by this resume are method results be " +
  "from an sample analyses at which naive or we DATA time theory these values"
).split(" ");

// A deterministic sequence of numbers in [0, 1).
function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 32;
  };
}

// A PDF string literal in WinAnsi (Latin-1 for these words).
const literal = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;

export const CITED_TEXT = "Knuth, D. E. The Art of Computer Programming";

// A book of `pages` pages of prose, 36 lines each. Page 1 is the table of
// contents: one line per chapter, each a link to the chapter's named
// destination. Page 2 cites reference [7] with a link to the bibliography on
// the last page, whose entry [7] is CITED_TEXT. `extra` puts a word once on
// the page of that (0-based) index. Chapters start every `chapterEvery`
// pages from page 3.
export function bookPdf({ pages = 40, seed = 7, extra = null, chapterEvery = 10 } = {}) {
  const builder = new PdfBuilder();
  const catalog = builder.reserve();
  const pagesNum = builder.reserve();
  const font = builder.add(
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  );
  const next = random(seed);
  const pageNums = pages > 0 ? Array.from({ length: pages }, () => builder.reserve()) : [];
  const chapters = [];
  for (let p = 2; p < pages - 1; p += chapterEvery) {
    chapters.push({ name: `chapter.${chapters.length + 1}`, page: p });
  }
  const lineY = (i) => 740 - i * 19;
  const annots = new Map();
  const addLink = (page, rect, dest) => {
    const num = builder.add(
      `<< /Type /Annot /Subtype /Link /Rect [${rect.join(" ")}] /Border [0 0 0] /Dest ${dest} >>`,
    );
    annots.set(page, [...(annots.get(page) ?? []), num]);
  };
  const bibliography = pages - 1;
  // Entry [n] of the bibliography is its line n.
  const refY = (n) => lineY(n);

  for (let p = 0; p < pages; p++) {
    const lines = [];
    if (p === 0) {
      lines.push("Contents");
      chapters.forEach((chapter, i) => {
        lines.push(`Chapter ${i + 1}  .  .  .  .  .  .  page ${chapter.page + 1}`);
        addLink(p, [72, lineY(i + 1) - 4, 400, lineY(i + 1) + 12], `(${chapter.name})`);
      });
    } else if (p === bibliography) {
      lines.push("References");
      for (let n = 1; n <= 12; n++) {
        lines.push(n === 7 ? `[7] ${CITED_TEXT}` : `[${n}] Author ${n}, Collected works ${n}`);
      }
    } else {
      const chapter = chapters.findIndex((c) => c.page === p);
      if (chapter >= 0) {
        lines.push(`Chapter ${chapter + 1}`);
      }
      while (lines.length < 36) {
        let line = "";
        while (line.length < 70) {
          line += `${WORDS[Math.floor(next() * WORDS.length)]} `;
        }
        lines.push(line.trim());
      }
      if (p === 1) {
        lines[4] = "as shown by Knuth [7], the analysis of data structures";
        // "[7]" sits after "as shown by Knuth " at 11 pt Helvetica.
        addLink(
          p,
          [160, lineY(4) - 4, 190, lineY(4) + 12],
          `[${pageNums[bibliography]} 0 R /XYZ 60 ${refY(7) + 14} null]`,
        );
      }
      if (extra && extra.page === p) {
        lines[10] = `${lines[10].slice(0, 40)} ${extra.word}`;
      }
    }
    const text = lines
      .map((line, i) => `BT /F1 11 Tf 72 ${lineY(i)} Td ${literal(line)} Tj ET`)
      .join("\n");
    const content = builder.add(PdfBuilder.stream("", text));
    const links = annots.get(p);
    builder.set(
      pageNums[p],
      `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
        `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R` +
        (links ? ` /Annots [${links.map((n) => `${n} 0 R`).join(" ")}]` : "") +
        " >>",
    );
  }
  builder.set(
    pagesNum,
    `<< /Type /Pages /Kids [${pageNums.map((n) => `${n} 0 R`).join(" ")}] /Count ${pages} >>`,
  );
  const dests = chapters
    .map((c) => `/${c.name} [${pageNums[c.page]} 0 R /XYZ 72 ${lineY(0) + 14} null]`)
    .join(" ");
  builder.set(catalog, `<< /Type /Catalog /Pages ${pagesNum} 0 R /Dests << ${dests} >> >>`);
  return builder.toBytes({ root: catalog });
}

// The photograph: a smooth field of saturated colours with fine detail, so a
// negative or a change of hue shows in every pixel.
export const PHOTO = { width: 240, height: 160 };

function photoPixels() {
  const { width, height } = PHOTO;
  const data = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      data[i] = Math.round(255 * (x / (width - 1)));
      data[i + 1] = Math.round(128 + 100 * Math.sin(y / 9));
      data[i + 2] = Math.round(255 * (1 - y / (height - 1)));
    }
  }
  return data;
}

// Where the photograph lies on its page, in points from the bottom left.
export const PHOTO_BOX = { x: 156, y: 380, width: 300, height: 200 };

// One page: a heading and paragraphs of black text, a thin blue rule, and
// the photograph between them.
export function photoPdf() {
  const builder = new PdfBuilder();
  const pagesNum = builder.reserve();
  const font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const image = builder.add(
    PdfBuilder.stream(
      `/Type /XObject /Subtype /Image /Width ${PHOTO.width} /Height ${PHOTO.height} ` +
        "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
      zlib.deflateSync(photoPixels()),
    ),
  );
  const { x, y, width, height } = PHOTO_BOX;
  const paragraph = (top) =>
    Array.from(
      { length: 6 },
      (_, i) =>
        `BT /F1 12 Tf 72 ${top - i * 16} Td (Text of the page, line ${i + 1}, in black on white paper.) Tj ET`,
    ).join("\n");
  const content = builder.add(
    PdfBuilder.stream(
      "",
      `BT /F1 24 Tf 72 740 Td (A page with a photograph) Tj ET\n${paragraph(700)}\n` +
        `0 0 0.8 RG 2 w 72 ${y - 20} m 540 ${y - 20} l S\n` +
        `q ${width} 0 0 ${height} ${x} ${y} cm /Im1 Do Q\n${paragraph(330)}`,
    ),
  );
  const page = builder.add(
    `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> /XObject << /Im1 ${image} 0 R >> >> ` +
      `/Contents ${content} 0 R >>`,
  );
  builder.set(pagesNum, `<< /Type /Pages /Kids [${page} 0 R] /Count 1 >>`);
  return builder.toBytes({ root: builder.add(`<< /Type /Catalog /Pages ${pagesNum} 0 R >>`) });
}

// Decodes an 8-bit RGB or RGBA PNG (as WebDriver's screenshots are) into
// { width, height, pixel(x, y) -> [r, g, b] }.
export function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("latin1", offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || ![2, 6].includes(body[9]) || body[12] !== 0) {
        throw new Error("only 8-bit RGB(A) PNG without interlacing is read here");
      }
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) {
        v += a;
      } else if (filter === 2) {
        v += b;
      } else if (filter === 3) {
        v += (a + b) >> 1;
      } else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 0xff;
    }
  }
  return {
    width,
    height,
    pixel: (x, y) => {
      const i = y * stride + x * channels;
      return [out[i], out[i + 1], out[i + 2]];
    },
  };
}
