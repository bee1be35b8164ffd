/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Generators for the tests' and benchmarks' PDF fixtures. Files are written as hand-made PDF text with
// exact cross-reference offsets; the variants that need a real PDF library (cross-reference
// streams, encryption) are produced from those by qpdf. Nothing here depends on pdf.js, so
// the fixtures and the checks made on the engine's output stay independent of each other.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

/** Bytes of a PDF text, one byte per character (Latin-1), as PDF syntax is byte-oriented. */
function bytesOf(text) {
  return Buffer.from(text, "latin1");
}

/** An object body is text, or a list of text and byte parts (for large binary streams). */
function bodyBytes(body) {
  return Array.isArray(body) ? Buffer.concat(body.map((part) => toBuffer(part))) : bytesOf(body);
}

function toBuffer(part) {
  return typeof part === "string" ? bytesOf(part) : part;
}

export class PdfBuilder {
  objects = [null];

  /** Reserves an object number, to be filled with `set`. */
  reserve() {
    this.objects.push(null);
    return this.objects.length - 1;
  }

  add(body) {
    const num = this.reserve();
    this.objects[num] = body;
    return num;
  }

  set(num, body) {
    this.objects[num] = body;
  }

  /**
   * Body of a stream object with the given dictionary entries (without << >>). `data` is text,
   * or a Buffer, which is kept as bytes rather than turned into text.
   */
  static stream(entries, data) {
    if (Buffer.isBuffer(data)) {
      return [`<< ${entries} /Length ${data.length} >>\nstream\n`, data, "\nendstream"];
    }
    return `<< ${entries} /Length ${Buffer.byteLength(data, "latin1")} >>\nstream\n${data}\nendstream`;
  }

  /**
   * Serialises the file with a classic cross-reference table. `id` false writes no /ID, which
   * makes pdf.js take the document's fingerprint from its first bytes.
   */
  toBytes({ root, info = null, id = true, version = "1.7" }) {
    const parts = [bytesOf(`%PDF-${version}\n%\xe2\xe3\xcf\xd3\n`)];
    let length = parts[0].length;
    const offsets = [];
    for (let num = 1; num < this.objects.length; num++) {
      if (this.objects[num] === null) {
        throw new Error(`object ${num} was reserved but never set`);
      }
      offsets[num] = length;
      for (const part of [`${num} 0 obj\n`, bodyBytes(this.objects[num]), "\nendobj\n"]) {
        const bytes = toBuffer(part);
        parts.push(bytes);
        length += bytes.length;
      }
    }
    const xrefOffset = length;
    let text = `xref\n0 ${this.objects.length}\n0000000000 65535 f\r\n`;
    for (let num = 1; num < this.objects.length; num++) {
      text += `${String(offsets[num]).padStart(10, "0")} 00000 n\r\n`;
    }
    text += `trailer\n<< /Size ${this.objects.length} /Root ${root} 0 R`;
    if (info) {
      text += ` /Info ${info} 0 R`;
    }
    if (id) {
      text += " /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
    }
    text += ` >>\nstartxref\n${xrefOffset}\n%%EOF\n`;
    return Buffer.concat([...parts, bytesOf(text)]);
  }
}

/**
 * Appends an incremental update (a second revision) that replaces or adds the given objects.
 * @param {Buffer} bytes - a file written by `PdfBuilder.toBytes` (classic cross-reference table).
 * @param {Map<number,string>} objects - object number to new body.
 */
export function appendRevision(bytes, objects, { root, info = null, size }) {
  const startxref = /startxref\s+(\d+)\s+%%EOF\s*$/.exec(bytes.toString("latin1"));
  if (!startxref) {
    throw new Error("no startxref at the end of the file");
  }
  let text = "";
  const offsets = new Map();
  for (const [num, body] of [...objects].sort((a, b) => a[0] - b[0])) {
    offsets.set(num, bytes.length + Buffer.byteLength(text, "latin1"));
    text += `${num} 0 obj\n${body}\nendobj\n`;
  }
  const xrefOffset = bytes.length + Buffer.byteLength(text, "latin1");
  text += "xref\n";
  for (const [num, offset] of offsets) {
    text += `${num} 1\n${String(offset).padStart(10, "0")} 00000 n\r\n`;
  }
  text += `trailer\n<< /Size ${size} /Root ${root} 0 R`;
  if (info) {
    text += ` /Info ${info} 0 R`;
  }
  text += " /ID [<0123456789abcdef0123456789abcdef> <fedcba9876543210fedcba9876543210>]";
  text += ` /Prev ${startxref[1]} >>\nstartxref\n${xrefOffset}\n%%EOF\n`;
  return Buffer.concat([bytes, bytesOf(text)]);
}

const PAGE_COLOURS = ["0.8 0.1 0.1", "0.1 0.6 0.2", "0.1 0.2 0.8", "0.7 0.5 0.1"];

/**
 * Adds a page tree of `count` letter-size pages, each with a coloured box and its number in
 * Helvetica, so that renderings of different pages differ. Returns the page tree and page numbers.
 * `label` is the word before each page's number ("Page 1").
 */
export function addPages(builder, count, label = "Page") {
  const pagesNum = builder.reserve();
  const fontNum = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const pageNums = [];
  for (let i = 0; i < count; i++) {
    const colour = PAGE_COLOURS[i % PAGE_COLOURS.length];
    const content = builder.add(
      PdfBuilder.stream(
        "",
        `${colour} rg 72 ${400 + 20 * i} 200 150 re f\n` +
          `BT /F1 36 Tf 0 g 90 ${300 - 10 * i} Td (${label} ${i + 1}) Tj ET`,
      ),
    );
    pageNums.push(
      builder.add(
        `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
          `/Resources << /Font << /F1 ${fontNum} 0 R >> >> /Contents ${content} 0 R >>`,
      ),
    );
  }
  builder.set(
    pagesNum,
    `<< /Type /Pages /Kids [${pageNums.map((n) => `${n} 0 R`).join(" ")}] /Count ${count} >>`,
  );
  return { pagesNum, pageNums };
}

/**
 * Adds an outline. Items: {title, page, count?, children?, action?}; `count` is written as
 * given (absent when undefined). `rootCount` is the root's /Count or null (or undefined) for none.
 * `loopTo` makes the last top-level item's /Next point back at the top-level item of that index.
 * Returns the root's object number and the items' numbers by title.
 */
export function addOutline(builder, items, { pageNums, rootCount, loopTo } = {}) {
  const rootNum = builder.reserve();
  const numbers = new Map();
  const place = (list, parentNum) => {
    const nums = list.map(() => builder.reserve());
    list.forEach((item, i) => {
      numbers.set(item.title, nums[i]);
      const childNums = item.children ? place(item.children, nums[i]) : [];
      let dict = `<< /Title (${item.title}) /Parent ${parentNum} 0 R`;
      if (i > 0) {
        dict += ` /Prev ${nums[i - 1]} 0 R`;
      }
      if (i < list.length - 1) {
        dict += ` /Next ${nums[i + 1]} 0 R`;
      } else if (parentNum === rootNum && loopTo !== undefined) {
        dict += ` /Next ${nums[loopTo]} 0 R`;
      }
      if (childNums.length > 0) {
        dict += ` /First ${childNums[0]} 0 R /Last ${childNums.at(-1)} 0 R`;
      }
      if (item.count !== undefined) {
        dict += ` /Count ${item.count}`;
      }
      dict += item.action
        ? ` /A ${item.action}`
        : ` /Dest [${pageNums[item.page]} 0 R /XYZ 0 792 null]`;
      builder.set(nums[i], `${dict} >>`);
    });
    return nums;
  };
  const topNums = place(items, rootNum);
  let root = `<< /Type /Outlines /First ${topNums[0]} 0 R /Last ${topNums.at(-1)} 0 R`;
  if (rootCount !== undefined && rootCount !== null) {
    root += ` /Count ${rootCount}`;
  }
  builder.set(rootNum, `${root} >>`);
  return { rootNum, numbers };
}

/**
 * The nested outline used by most outline tests; index paths in brackets:
 *   A [0]
 *   B [1], closed (/Count -2): B1 [1,0], B2 [1,1]
 *   C [2], open (/Count 2): C1 [2,0] closed (/Count -1): C1a [2,0,0]; C2 [2,1]
 *   D [3]
 *   E [4], no /Count: E1 [4,0]
 * The root's /Count 7 counts the visible items A, B, C, C1, C2, D and E.
 */
export const NESTED_OUTLINE = [
  { title: "A", page: 0 },
  {
    title: "B",
    page: 1,
    count: -2,
    children: [
      { title: "B1", page: 1 },
      { title: "B2", page: 1 },
    ],
  },
  {
    title: "C",
    page: 2,
    count: 2,
    children: [
      { title: "C1", page: 2, count: -1, children: [{ title: "C1a", page: 2 }] },
      { title: "C2", page: 2 },
    ],
  },
  { title: "D", page: 0 },
  { title: "E", page: 1, children: [{ title: "E1", page: 1 }] },
];

/**
 * A three-page document with an outline. `outline` null writes none; `rootCount` null
 * writes a root without /Count. `catalogExtra` is appended to the catalog dictionary.
 */
export function outlinedPdf({
  outline = NESTED_OUTLINE,
  rootCount = 7,
  loopTo,
  id = true,
  pages = 3,
  catalogExtra = "",
} = {}) {
  const builder = new PdfBuilder();
  const catalogNum = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, pages);
  let catalog = `<< /Type /Catalog /Pages ${pagesNum} 0 R`;
  let outlineInfo = null;
  if (outline) {
    outlineInfo = addOutline(builder, outline, { pageNums, rootCount, loopTo });
    catalog += ` /Outlines ${outlineInfo.rootNum} 0 R`;
  }
  builder.set(catalogNum, `${catalog}${catalogExtra} >>`);
  return {
    bytes: builder.toBytes({ root: catalogNum, id }),
    catalogNum,
    pageNums,
    outline: outlineInfo,
    size: builder.objects.length,
  };
}

const XMP_PACKET = `<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Secret XMP title</rdf:li></rdf:Alt></dc:title>
<xmp:CreatorTool>Fixture XMP tool</xmp:CreatorTool>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>`;

/**
 * A document carrying everything the sanitized rebuild must drop, in two revisions: an
 * information dictionary with a title, an XMP stream, a document-level script, a JavaScript
 * open action, catalog additional actions, viewer settings, an orphaned object and an outline
 * item whose only action is a script that opens a web address. The second revision changes the
 * title and the first page's content, so the first revision's bytes are dead content.
 */
export function metadataRichPdf() {
  const builder = new PdfBuilder();
  const catalogNum = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 2);
  const infoNum = builder.add(
    "<< /Title (Original title) /Author (Fixture Author) /Subject (Secret subject) " +
      "/Keywords (k1 k2) /Creator (Fixture) /Producer (Fixture producer) " +
      "/CreationDate (D:20240101000000Z) /CustomKey (custom value) >>",
  );
  const xmpNum = builder.add(PdfBuilder.stream("/Type /Metadata /Subtype /XML", XMP_PACKET));
  const scriptNum = builder.add("<< /S /JavaScript /JS (app.alert\\('document script'\\);) >>");
  const openActionNum = builder.add("<< /S /JavaScript /JS (app.alert\\('open action'\\);) >>");
  const closeActionNum = builder.add("<< /S /JavaScript /JS (app.alert\\('will close'\\);) >>");
  builder.add("<< /Orphan (nothing references this object) >>");
  const { rootNum } = addOutline(
    builder,
    [
      { title: "Intro", page: 0 },
      {
        title: "Scripted link",
        page: 1,
        action: '<< /S /JavaScript /JS (app.launchURL\\("https://example.com/", true\\);) >>',
      },
      { title: "Second page", page: 1 },
    ],
    { pageNums, rootCount: 3 },
  );
  builder.set(
    catalogNum,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /Outlines ${rootNum} 0 R ` +
      `/Metadata ${xmpNum} 0 R /Names << /JavaScript << /Names [(init) ${scriptNum} 0 R] >> >> ` +
      `/OpenAction ${openActionNum} 0 R /AA << /WC ${closeActionNum} 0 R >> ` +
      "/PageMode /UseOutlines /ViewerPreferences << /DisplayDocTitle true >> /Lang (en-GB) >>",
  );
  const first = builder.toBytes({ root: catalogNum, info: infoNum });

  // Second revision: a new title and new content for page 1.
  const contentNum = builder.objects.length;
  const pageNum = pageNums[0];
  const fontNum = pagesNum + 1;
  const updated = new Map([
    [infoNum, "<< /Title (Revised title) /Author (Fixture Author) /Producer (Fixture producer) >>"],
    [
      contentNum,
      PdfBuilder.stream(
        "",
        "0.2 0.2 0.2 rg 100 100 300 300 re f\nBT /F1 24 Tf 1 g 120 200 Td (Revised) Tj ET",
      ),
    ],
    [
      pageNum,
      `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
        `/Resources << /Font << /F1 ${fontNum} 0 R >> >> /Contents ${contentNum} 0 R >>`,
    ],
  ]);
  return {
    bytes: appendRevision(first, updated, {
      root: catalogNum,
      info: infoNum,
      size: contentNum + 1,
    }),
  };
}

/** Runs qpdf on the bytes with the given options and returns the output file's bytes. */
export function qpdfTransform(bytes, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qn-fixture-"));
  try {
    const input = path.join(dir, "in.pdf");
    const output = path.join(dir, "out.pdf");
    fs.writeFileSync(input, bytes);
    execFileSync("qpdf", [...args, input, output], { stdio: ["ignore", "ignore", "pipe"] });
    return fs.readFileSync(output);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** The same document with a cross-reference stream (and object streams) instead of a table. */
export function withXrefStream(bytes) {
  return qpdfTransform(bytes, ["--object-streams=generate"]);
}

/** The same document encrypted with AES-256; `user` opens it, `owner` has every permission. */
export function encrypted(bytes, user = "user", owner = "owner") {
  return qpdfTransform(bytes, ["--encrypt", user, owner, "256", "--"]);
}

/** A plain valid PDF of `pages` pages (coloured boxes, page numbers), with a binary comment line. */
export function simplePdf(pages = 1) {
  const builder = new PdfBuilder();
  const { pagesNum } = addPages(builder, pages);
  const root = builder.add(`<< /Type /Catalog /Pages ${pagesNum} 0 R >>`);
  return builder.toBytes({ root });
}

/**
 * A valid one-page PDF whose bulk is an embedded file of `payload` bytes, for measuring how
 * fast large files move: random bytes leave no layer a way to shortcut the copy by compressing
 * or deduplicating it.
 */
export function embeddedFilePdf(payload) {
  const builder = new PdfBuilder();
  const catalogNum = builder.reserve();
  const { pagesNum } = addPages(builder, 1);
  const fileNum = builder.add(
    PdfBuilder.stream(
      "/Type /EmbeddedFile",
      Buffer.isBuffer(payload) ? payload : Buffer.from(payload),
    ),
  );
  const specNum = builder.add(
    `<< /Type /Filespec /F (payload.bin) /UF (payload.bin) /EF << /F ${fileNum} 0 R >> >>`,
  );
  builder.set(
    catalogNum,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R ` +
      `/Names << /EmbeddedFiles << /Names [(payload.bin) ${specNum} 0 R] >> >> >>`,
  );
  return builder.toBytes({ root: catalogNum });
}

/**
 * A document with scripts, metadata and private data in every place a sanitized copy must
 * clear, next to what it must keep. In two revisions (the second changes the title):
 * - document level: an information dictionary, XMP, a document script, an open action;
 * - page 1: a page /AA script, its own XMP, a form XObject with /PTEX.InfoDict, /PieceInfo
 *   and XMP (drawn on the page), an image with XMP, a plain web link, a link whose script only
 *   opens a web address, a link whose go-to action chains a script through /Next, and a link
 *   whose only action is an alert;
 * - an interactive form: a text field with a value, a total field with a calculation script
 *   (/AA /C and /CO) and a keystroke script on its widget, a push button running a script;
 * - an attachment.
 */
export function scriptedPdf() {
  const builder = new PdfBuilder();
  const catalogNum = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 2);
  const fontNum = pagesNum + 1;
  const js = (text) => builder.add(`<< /S /JavaScript /JS (${text}) >>`);
  const xmp = () => builder.add(PdfBuilder.stream("/Type /Metadata /Subtype /XML", XMP_PACKET));
  const infoNum = builder.add(
    "<< /Title (Secret title) /Author (Fixture Author) /Creator (Fixture) >>",
  );
  const docXmp = xmp();
  const docScript = js("app.alert\\('document script'\\);");
  const openAction = js("app.alert\\('open action'\\);");

  const ptexInfo = builder.add("<< /Author (Figure author) /Title (Figure title) >>");
  const figure = builder.add(
    PdfBuilder.stream(
      `/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Metadata ${xmp()} 0 R ` +
        `/PTEX.FileName (figure.pdf) /PTEX.PageNumber 1 /PTEX.InfoDict ${ptexInfo} 0 R ` +
        "/PieceInfo << /Illustrator << /LastModified (D:20240101) /Private (secret) >> >> " +
        "/LastModified (D:20240101)",
      "0 0 1 rg 10 10 80 80 re f",
    ),
  );
  const image = builder.add(
    PdfBuilder.stream(
      `/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Metadata ${xmp()} 0 R`,
      "\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00",
    ),
  );
  const content = builder.add(
    PdfBuilder.stream(
      "",
      "0.8 0.1 0.1 rg 72 400 200 150 re f\nBT /F1 36 Tf 0 g 90 300 Td (Page 1) Tj ET\n" +
        "q 1 0 0 1 350 600 cm /Fig Do Q q 50 0 0 50 350 500 cm /Im Do Q",
    ),
  );
  const link = (rect, action) =>
    builder.add(`<< /Type /Annot /Subtype /Link /Rect [${rect}] /Border [0 0 0] /A ${action} >>`);
  const webLink = link("72 100 172 120", "<< /S /URI /URI (https://example.org/plain) >>");
  const scriptedWebLink = link(
    "72 130 172 150",
    `${js("app.launchURL\\('https://example.com/scripted', true\\);")} 0 R`,
  );
  const chainedLink = link(
    "72 160 172 180",
    `<< /S /GoTo /D [${pageNums[1]} 0 R /Fit] /Next [${js("app.alert\\('next'\\);")} 0 R << /S /Named /N /NextPage >>] >>`,
  );
  const alertLink = link("72 190 172 210", `${js("app.alert\\('link'\\);")} 0 R`);

  const appearance = (text) =>
    builder.add(
      PdfBuilder.stream(
        `/Type /XObject /Subtype /Form /BBox [0 0 150 20] /Resources << /Font << /F1 ${fontNum} 0 R >> >>`,
        `/Tx BMC BT /F1 12 Tf 0 g 2 5 Td (${text}) Tj ET EMC`,
      ),
    );
  const nameField = builder.add(
    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada Lovelace) /DA (/F1 12 Tf 0 g) " +
      `/Rect [300 100 450 120] /P ${pageNums[0]} 0 R /AP << /N ${appearance("Ada Lovelace")} 0 R >> >>`,
  );
  const calculate = js("event.value = 6 * 7;");
  const totalField = builder.add(
    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (42) /DA (/F1 12 Tf 0 g) " +
      `/Rect [300 130 450 150] /P ${pageNums[0]} 0 R /AP << /N ${appearance("42")} 0 R >> ` +
      `/AA << /C ${calculate} 0 R /K ${js("AFNumber_Keystroke\\(0\\);")} 0 R >> >>`,
  );
  const button = builder.add(
    "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (run) /Rect [300 160 450 180] " +
      `/P ${pageNums[0]} 0 R /A ${js("app.alert\\('button'\\);")} 0 R >>`,
  );

  const pageAA = `<< /O ${js("app.alert\\('page open'\\);")} 0 R /C ${js("app.alert\\('page close'\\);")} 0 R >>`;
  builder.set(
    pageNums[0],
    `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
      `/Resources << /Font << /F1 ${fontNum} 0 R >> /XObject << /Fig ${figure} 0 R /Im ${image} 0 R >> >> ` +
      `/Contents ${content} 0 R /Metadata ${xmp()} 0 R /AA ${pageAA} ` +
      `/PieceInfo << /App << /Private (page secret) >> >> ` +
      `/Annots [${[webLink, scriptedWebLink, chainedLink, alertLink, nameField, totalField, button]
        .map((n) => `${n} 0 R`)
        .join(" ")}] >>`,
  );
  const attachment = builder.add(PdfBuilder.stream("/Type /EmbeddedFile", "attached notes"));
  const fileSpec = builder.add(
    `<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F ${attachment} 0 R >> >>`,
  );
  builder.set(
    catalogNum,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /Metadata ${docXmp} 0 R ` +
      `/Names << /JavaScript << /Names [(init) ${docScript} 0 R] >> /EmbeddedFiles << /Names [(notes.txt) ${fileSpec} 0 R] >> >> ` +
      `/OpenAction ${openAction} 0 R ` +
      `/AcroForm << /Fields [${nameField} 0 R ${totalField} 0 R ${button} 0 R] /CO [${totalField} 0 R] ` +
      `/DA (/Helv 0 Tf 0 g) /DR << /Font << /F1 ${fontNum} 0 R >> >> >> >>`,
  );
  const first = builder.toBytes({ root: catalogNum, info: infoNum });
  const size = builder.objects.length;
  return {
    bytes: appendRevision(
      first,
      new Map([[infoNum, "<< /Title (Revised secret title) /Author (Fixture Author) >>"]]),
      {
        root: catalogNum,
        info: infoNum,
        size,
      },
    ),
  };
}

/**
 * A document that readers open without complaint but whose structures are slightly off, the
 * way real files often are: page 1's annotation list holds a null entry and a reference to an
 * object that does not exist next to a web link; its text field widget is listed by no
 * interactive form; page 2's labels entry is no dictionary.
 */
export function looseAnnotsPdf() {
  const builder = new PdfBuilder();
  const catalogNum = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 3);
  const link = builder.add(
    "<< /Type /Annot /Subtype /Link /Rect [72 100 172 120] /A << /S /URI /URI (https://example.org/) >> >>",
  );
  const widget = builder.add(
    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (kept) /Rect [300 100 450 120] >>",
  );
  const missing = builder.objects.length + 10;
  builder.set(
    pageNums[0],
    builder.objects[pageNums[0]].replace(
      />>$/,
      ` /Annots [null ${link} 0 R ${missing} 0 R ${widget} 0 R] >>`,
    ),
  );
  builder.set(
    catalogNum,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /PageLabels << /Nums [0 << /S /r >> 1 5] >> >>`,
  );
  return { bytes: builder.toBytes({ root: catalogNum }), pageNums };
}

/**
 * A three-page form: page 1 holds the text field "name" and a square annotation, page 2 nothing
 * more, page 3 the text field "city". Every field starts empty. Returns the bytes and the object
 * numbers of the pages, the two fields and the square.
 */
export function formPagesPdf() {
  const builder = new PdfBuilder();
  const catalogNum = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 3);
  const font = builder.add(
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  );
  const field = (name, page, y) =>
    builder.add(
      `<< /Type /Annot /Subtype /Widget /FT /Tx /T (${name}) /V () /F 4 ` +
        `/Rect [72 ${y} 372 ${y + 30}] /P ${page} 0 R /DA (/Helv 14 Tf 0 g) ` +
        "/MK << /BG [0.9 0.9 1] /BC [0 0 0] >> >>",
    );
  const name = field("name", pageNums[0], 700);
  const city = field("city", pageNums[2], 700);
  const square = builder.add(
    "<< /Type /Annot /Subtype /Square /Rect [400 600 500 650] /C [1 0 0] /Contents (remove me) /F 4 >>",
  );
  const withAnnots = (num, refs) =>
    builder.set(
      num,
      builder.objects[num].replace(/>>$/, `/Annots [${refs.map((n) => `${n} 0 R`).join(" ")}] >>`),
    );
  withAnnots(pageNums[0], [name, square]);
  withAnnots(pageNums[2], [city]);
  builder.set(
    catalogNum,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /AcroForm << /Fields [${name} 0 R ${city} 0 R] ` +
      `/DA (/Helv 14 Tf 0 g) /DR << /Font << /Helv ${font} 0 R >> >> >> >>`,
  );
  return { bytes: builder.toBytes({ root: catalogNum }), pageNums, name, city, square };
}

/**
 * A small one-page PDF whose page takes the engine very long to draw: a function-based shading
 * over the page whose colour function is a PostScript calculator program of `steps` operations
 * per point, which the engine evaluates for every point of its sampling grid in one go, without
 * pausing. Other PDF tools draw the same page in a moment.
 */
export function slowPagePdf({ steps = 1000, shadings = 50 } = {}) {
  const builder = new PdfBuilder();
  const pagesNum = builder.reserve();
  // x y -> r g b; each step mixes the two inputs, so nothing can be folded away.
  const body = Array.from({ length: steps }, () => "exch 0.999 mul 0.0005 add").join(" ");
  const fn = builder.add(
    PdfBuilder.stream(
      "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
      `{ ${body} 2 copy mul }`,
    ),
  );
  const names = [];
  const entries = [];
  for (let i = 0; i < shadings; i++) {
    // Distinct objects, each sampled anew.
    const shading = builder.add(
      `<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] ` +
        `/Matrix [612 0 0 792 0 0] /Function ${fn} 0 R >>`,
    );
    names.push(`/Sh${i} sh`);
    entries.push(`/Sh${i} ${shading} 0 R`);
  }
  const content = builder.add(PdfBuilder.stream("", names.join("\n")));
  const page = builder.add(
    `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] ` +
      `/Resources << /Shading << ${entries.join(" ")} >> >> /Contents ${content} 0 R >>`,
  );
  builder.set(pagesNum, `<< /Type /Pages /Kids [${page} 0 R] /Count 1 >>`);
  const root = builder.add(`<< /Type /Catalog /Pages ${pagesNum} 0 R >>`);
  return builder.toBytes({ root });
}

/**
 * A one-page tagged PDF: a structure tree of a heading of level 1, a paragraph, a heading of
 * level 2 and a paragraph, each tying one marked-content sequence of the page to its element,
 * with /MarkInfo and a document language, as a screen reader expects of an accessible file.
 * The texts are listed in `TAGGED_TEXTS`, in reading order.
 */
export const TAGGED_TEXTS = [
  ["H1", "Quarterly Report"],
  ["P", "Sales rose in every region."],
  ["H2", "Outlook"],
  ["P", "More growth is expected."],
];

export function taggedPdf() {
  const builder = new PdfBuilder();
  const pagesNum = builder.reserve();
  const pageNum = builder.reserve();
  const rootNum = builder.reserve();
  const treeNum = builder.reserve();
  const documentNum = builder.reserve();
  const fontNum = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const sizes = { H1: 28, H2: 20, P: 12 };
  let y = 700;
  const content = TAGGED_TEXTS.map(([tag, text], mcid) => {
    y -= sizes[tag] * 2;
    return `/${tag} <</MCID ${mcid}>> BDC BT /F1 ${sizes[tag]} Tf 72 ${y} Td (${text}) Tj ET EMC`;
  }).join("\n");
  const contentNum = builder.add(PdfBuilder.stream("", content));
  const elementNums = TAGGED_TEXTS.map(([tag], mcid) =>
    builder.add(
      `<< /Type /StructElem /S /${tag} /P ${documentNum} 0 R /Pg ${pageNum} 0 R /K ${mcid} >>`,
    ),
  );
  const refs = elementNums.map((n) => `${n} 0 R`).join(" ");
  builder.set(documentNum, `<< /Type /StructElem /S /Document /P ${treeNum} 0 R /K [${refs}] >>`);
  builder.set(
    treeNum,
    `<< /Type /StructTreeRoot /K [${documentNum} 0 R] /ParentTree << /Nums [0 [${refs}]] >> ` +
      `/ParentTreeNextKey 1 >>`,
  );
  builder.set(
    pageNum,
    `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 612 792] /StructParents 0 ` +
      `/Resources << /Font << /F1 ${fontNum} 0 R >> >> /Contents ${contentNum} 0 R >>`,
  );
  builder.set(pagesNum, `<< /Type /Pages /Kids [${pageNum} 0 R] /Count 1 >>`);
  builder.set(
    rootNum,
    `<< /Type /Catalog /Pages ${pagesNum} 0 R /StructTreeRoot ${treeNum} 0 R ` +
      `/MarkInfo << /Marked true >> /Lang (en-US) >>`,
  );
  return builder.toBytes({ root: rootNum });
}

/**
 * The two files of the combining tests. `base`: five pages "Base 1" to "Base 5" with the outline
 *   Intro (1); Part One (2): Section 1.1 (2), Section 1.2 (3); Part Two (4): Section 2.1 (5).
 * `insert`: three pages "Insert 1" to "Insert 3" with the two-level outline
 *   Chapter A (1): A.1 (2); Chapter B (3)
 * and two links on its first page: one with an explicit destination on its page 3, one with the
 * named destination "chapterB" (page 3) from the catalog's /Dests.
 */
export function combiningPdfs() {
  const base = new PdfBuilder();
  const baseCatalog = base.reserve();
  const basePages = addPages(base, 5, "Base");
  const baseOutline = addOutline(
    base,
    [
      { title: "Intro", page: 0 },
      {
        title: "Part One",
        page: 1,
        count: 2,
        children: [
          { title: "Section 1.1", page: 1 },
          { title: "Section 1.2", page: 2 },
        ],
      },
      { title: "Part Two", page: 3, count: 1, children: [{ title: "Section 2.1", page: 4 }] },
    ],
    { pageNums: basePages.pageNums, rootCount: 5 },
  );
  base.set(
    baseCatalog,
    `<< /Type /Catalog /Pages ${basePages.pagesNum} 0 R /Outlines ${baseOutline.rootNum} 0 R >>`,
  );

  const insert = new PdfBuilder();
  const insertCatalog = insert.reserve();
  const insertPages = addPages(insert, 3, "Insert");
  const insertOutline = addOutline(
    insert,
    [
      { title: "Chapter A", page: 0, count: 1, children: [{ title: "A.1", page: 1 }] },
      { title: "Chapter B", page: 2 },
    ],
    { pageNums: insertPages.pageNums, rootCount: 3 },
  );
  const [first, , third] = insertPages.pageNums;
  const explicitLink = insert.add(
    `<< /Type /Annot /Subtype /Link /Rect [72 700 300 740] /Border [0 0 0] ` +
      `/Dest [${third} 0 R /XYZ 0 792 null] >>`,
  );
  const namedLink = insert.add(
    `<< /Type /Annot /Subtype /Link /Rect [72 640 300 680] /Border [0 0 0] ` +
      `/A << /S /GoTo /D (chapterB) >> >>`,
  );
  const firstPage = insert.objects[first];
  insert.set(first, `${firstPage.slice(0, -2)} /Annots [${explicitLink} 0 R ${namedLink} 0 R] >>`);
  insert.set(
    insertCatalog,
    `<< /Type /Catalog /Pages ${insertPages.pagesNum} 0 R /Outlines ${insertOutline.rootNum} 0 R ` +
      `/Dests << /chapterB [${third} 0 R /XYZ 0 792 null] >> >>`,
  );
  return {
    base: base.toBytes({ root: baseCatalog }),
    insert: insert.toBytes({ root: insertCatalog }),
  };
}

/**
 * Two pages with comments by two other authors: on page 1 a note by "Alice Example" with its
 * popup, a red square without text and a link; on page 2 a highlight with text by "Bob Reviewer"
 * and Alice's reply to it. Three of its annotations are markup annotations with text.
 */
export function commentedPdf() {
  const builder = new PdfBuilder();
  const catalog = builder.reserve();
  const { pagesNum, pageNums } = addPages(builder, 2);
  const note = builder.reserve();
  const popup = builder.add(
    `<< /Type /Annot /Subtype /Popup /Parent ${note} 0 R /Rect [420 600 600 700] /Open false >>`,
  );
  builder.set(
    note,
    "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (Please check the totals) " +
      `/T (Alice Example) /M (D:20240102030405Z) /Popup ${popup} 0 R /F 4 >>`,
  );
  const square = builder.add(
    "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] /F 4 >>",
  );
  const link = builder.add(
    "<< /Type /Annot /Subtype /Link /Rect [72 50 200 80] /Border [0 0 0] " +
      "/A << /S /URI /URI (https://example.com/) >> >>",
  );
  const highlight = builder.add(
    "<< /Type /Annot /Subtype /Highlight /Rect [72 260 300 320] " +
      "/QuadPoints [72 320 300 320 72 260 300 260] /C [1 1 0] /Contents (Typo in the heading) " +
      "/T (Bob Reviewer) /M (D:20240203040506Z) /F 4 >>",
  );
  const reply = builder.add(
    `<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /IRT ${highlight} 0 R /RT /R ` +
      "/Contents (Fixed in the next draft) /T (Alice Example) /M (D:20240204050607Z) /F 4 >>",
  );
  const [first, second] = pageNums;
  const addAnnots = (num, refs) =>
    builder.set(
      num,
      `${builder.objects[num].slice(0, -2)} /Annots [${refs.map((r) => `${r} 0 R`).join(" ")}] >>`,
    );
  addAnnots(first, [note, popup, square, link]);
  addAnnots(second, [highlight, reply]);
  builder.set(catalog, `<< /Type /Catalog /Pages ${pagesNum} 0 R >>`);
  return builder.toBytes({ root: catalog });
}
