/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// A worker started ahead of its document warms itself up. The engine's code is compiled function
// by function as it first runs, so a new worker's first document pays for compiling its parser,
// its content evaluator, its image and text paths and its font set-up: some 35 ms of a small
// page's first drawing, 60 ms of a paper's. A worker the page starts ahead of its document
// (named QUELLIN_WORKER_AHEAD) is idle until the document's bytes arrive, so it spends that
// time opening a small built-in document of its own through the same steps an open takes, and
// then posts a report of it (which pdf.js's messages ignore; the engine's test reads it). Spliced
// into the worker module, so it uses the bundle's classes directly.

const QUELLIN_WORKER_AHEAD = "quellin-worker-ahead";

/** The built-in page's content stream, compressed (FlateDecode). */
const QUELLIN_WARM_UP_CONTENT =
  "eJxFjz1PhFAURHt+xSmhWJh7fQ+kNasb7dDXGQuzX9GACmazf9+AayymO2cmM6Ky/UtkOiJEbU7TOtOeA102Um2M4zcqHZ" +
  "UBldcz2ji1hEuY9E/bUvK4wTnPUKzFgEURW9EvwiIGEYPwC7PliS67SVR3hjnpMNuNi7Qj7077vn/7KEjviJUF0prn/Pw6" +
  "DQUrjyI/fRUvpAduUzZSh98vgavL3naguh+M9Sdd9gMxHjab";

/**
 * The bytes of a one-page document built like most files now are: its objects in an object
 * stream, a cross-reference stream, a compressed content stream that fills, strokes, shows text
 * in a standard font and draws an image, and a link annotation.
 */
function quellinWarmUpDocument() {
  const side = 16;
  let pixels = "";
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      pixels += String.fromCharCode(x * 16, y * 16, 128);
    }
  }
  const content = atob(QUELLIN_WARM_UP_CONTENT);
  const packed = [
    [1, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
    [
      3,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [7 0 R] " +
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> " +
        "/ExtGState << /G1 << /ca 0.5 >> >> >> >>",
    ],
    [5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"],
    [7, "<< /Type /Annot /Subtype /Link /Rect [72 700 200 730] /Dest [3 0 R /XYZ 0 792 0] >>"],
  ];
  let header = "";
  let body = "";
  for (const [num, text] of packed) {
    header += `${num} ${body.length} `;
    body += `${text}\n`;
  }
  const stream = (dict, data) => `<< ${dict} /Length ${data.length} >>\nstream\n${data}\nendstream`;
  const loose = [
    [4, stream("/Filter /FlateDecode", content)],
    [
      6,
      stream(
        `/Type /XObject /Subtype /Image /Width ${side} /Height ${side} ` +
          "/ColorSpace /DeviceRGB /BitsPerComponent 8",
        pixels,
      ),
    ],
    [8, stream(`/Type /ObjStm /N ${packed.length} /First ${header.length}`, header + body)],
  ];

  let out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  const offsets = new Map();
  for (const [num, text] of loose) {
    offsets.set(num, out.length);
    out += `${num} 0 obj\n${text}\nendobj\n`;
  }
  // Cross-reference entries of 1 + 4 + 2 bytes: free, at an offset, or in the object stream.
  const entry = (type, field2, field3) =>
    String.fromCharCode(
      type,
      (field2 >>> 24) & 0xff,
      (field2 >>> 16) & 0xff,
      (field2 >>> 8) & 0xff,
      field2 & 0xff,
      (field3 >>> 8) & 0xff,
      field3 & 0xff,
    );
  const xrefNum = 9;
  const xrefOffset = out.length;
  offsets.set(xrefNum, xrefOffset);
  let entries = entry(0, 0, 0xffff);
  for (let num = 1; num <= xrefNum; num++) {
    const index = packed.findIndex(([n]) => n === num);
    entries += index >= 0 ? entry(2, 8, index) : entry(1, offsets.get(num), 0);
  }
  out +=
    `${xrefNum} 0 obj\n` +
    stream(`/Type /XRef /Size ${xrefNum + 1} /W [1 4 2] /Root 1 0 R`, entries) +
    `\nendobj\nstartxref\n${xrefOffset}\n%%EOF\n`;
  return stringToBytes(out);
}

/**
 * Opens the built-in document and builds what the viewer asks of a first page: its operator list,
 * its text and its annotations. Resolves with how long it took, or with the error that stopped it
 * (the worker serves documents as before either way). Does nothing once a document has started
 * to open, `documentStarted()`: a document sets options that all of the worker's documents share,
 * and the built-in one must not set them after it.
 */
async function quellinWarmUp(documentStarted) {
  const noop = () => {};
  const handler = { send: noop, sendWithPromise: () => Promise.resolve(null) };
  const sink = {
    enqueue: noop,
    close: noop,
    error: noop,
    ready: Promise.resolve(),
    desiredSize: 1,
  };
  const intent = RenderingIntentFlag.DISPLAY | RenderingIntentFlag.ANNOTATIONS_FORMS;
  const task = new WorkerTask("warm-up");
  let manager = null;
  let page = null;
  const steps = [
    async () => {
      manager = new LocalPdfManager({
        source: quellinWarmUpDocument(),
        docId: "quellin_warm_up",
        handler,
        password: null,
        evaluatorOptions: {
          ...DefaultPartialEvaluatorOptions,
          isOffscreenCanvasSupported: true,
          isImageDecoderSupported: true,
        },
      });
      for (const step of [
        "checkHeader",
        "parseStartXRef",
        "parse",
        "checkFirstPage",
        "checkLastPage",
      ]) {
        await manager.ensureDoc(step, [false]);
      }
      await Promise.all([manager.ensureDoc("numPages"), manager.ensureDoc("fingerprints")]);
      page = await manager.getPage(0);
      await Promise.all(
        ["rotate", "ref", "userUnit", "view"].map((prop) => manager.ensure(page, prop)),
      );
    },
    () => page.getOperatorList({ handler, sink, task, intent, cacheKey: "" }),
    () => page.extractTextContent({ handler, task, sink, includeMarkedContent: false }),
    () => page.getAnnotationsData(handler, task, intent),
  ];
  const times = [];
  try {
    for (const step of steps) {
      // Between steps the worker takes its messages; once a document has come, it comes first.
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (documentStarted()) {
        break;
      }
      const start = performance.now();
      await step();
      times.push(Math.round(performance.now() - start));
    }
    await manager?.cleanup(true);
    return { times };
  } catch (err) {
    return { times, error: String(err?.message ?? err) };
  }
}

/** In a worker started ahead (see above): warms up once the module is in, and says so. */
function quellinWarmUpWhenAhead(scope) {
  if (scope.name !== QUELLIN_WORKER_AHEAD || typeof scope.postMessage !== "function") {
    return;
  }
  let started = false;
  const createDocumentHandler = WorkerMessageHandler.createDocumentHandler;
  WorkerMessageHandler.createDocumentHandler = function (...args) {
    started = true;
    return createDocumentHandler.apply(this, args);
  };
  // The page's messages take no notice of a message without pdf.js's addressing.
  setTimeout(() => {
    quellinWarmUp(() => started).then((report) => scope.postMessage({ quellinWarmUp: report }));
  }, 0);
}

quellinWarmUpWhenAhead(globalThis);
