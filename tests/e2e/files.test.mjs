// Local files in and out of the real app: the page reads files through the
// file scheme and writes PDFs with the save_pdf command, checked on disk and
// with qpdf.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf as pdfBytes } from "../lib/fixtures.mjs";
import { qpdfCheck } from "../lib/pdf-tools.mjs";
import { App, tempDir } from "../lib/app.mjs";
import { pathHeader, saveThroughBridge } from "./lib/shell.mjs";

// Every entry under `dir`, as raw name bytes, so a name written in another
// encoding or normalisation would show.
function listing(dir) {
  const out = [];
  const walk = (d, prefix) => {
    for (const name of fs.readdirSync(d, { encoding: "buffer" })) {
      const rel = Buffer.concat([prefix, name]);
      out.push(rel.toString("hex"));
      const full = Buffer.concat([Buffer.from(d + "/"), name]);
      if (fs.lstatSync(full).isDirectory()) {
        walk(full.toString(), Buffer.concat([rel, Buffer.from("/")]));
      }
    }
  };
  walk(dir, Buffer.alloc(0));
  return out.sort();
}

describe("local files in and out", () => {
  let app;
  let dir;

  // Fetches a file-scheme URL from the page; the body comes back as base64.
  const fetchFile = (file, init = {}) =>
    app.evalPromise(
      `const r = await fetch(hostBridge.fileUrl(args[0]), args[1]);
       const bytes = new Uint8Array(await r.arrayBuffer());
       let binary = "";
       for (const b of bytes) { binary += String.fromCharCode(b); }
       return { status: r.status, type: r.type, length: r.headers.get("Content-Length"),
                contentType: r.headers.get("Content-Type"), body: btoa(binary) };`,
      file,
      init,
    );

  // Calls save_pdf with `body` (a Buffer sent as bytes, or a plain object
  // sent as JSON) and the given headers.
  const save = (body, headers) => saveThroughBridge(app, body, headers);

  before(async () => {
    dir = tempDir("quellin-files-");
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("serves a whole file and its ranges to the page under an awkward path", async () => {
    // "%41" in a name must stay literal: decoding twice would read it as "A".
    const folder = path.join(dir, "Q1 #2 100% %41 Übersicht");
    fs.mkdirSync(folder);
    const file = path.join(folder, "Bericht Grüße #3 50%.pdf");
    const bytes = pdfBytes(1);
    fs.writeFileSync(file, bytes);
    const size = bytes.length;

    for (const { init, status, body, length } of [
      { init: {}, status: 200, body: bytes },
      { init: { method: "HEAD" }, status: 200, body: Buffer.alloc(0), length: size },
      { init: { headers: { Range: "bytes=9-18" } }, status: 206, body: bytes.subarray(9, 19) },
      { init: { headers: { Range: "bytes=-12" } }, status: 206, body: bytes.subarray(size - 12) },
      {
        init: { headers: { Range: `bytes=${size - 5}-${size + 100}` } },
        status: 206,
        body: bytes.subarray(size - 5),
      },
      { init: { headers: { Range: `bytes=${size}-` } }, status: 416, body: Buffer.alloc(0) },
    ]) {
      const r = await fetchFile(file, init);
      const what = JSON.stringify(init);
      assert.ok(!r.error, `${what}: ${r.error}`);
      // A cross-origin read from the page succeeds only when the response
      // admits the app's origin.
      assert.equal(r.value.type, "cors", what);
      assert.equal(r.value.status, status, what);
      assert.ok(Buffer.from(r.value.body, "base64").equals(body), `${what}: body`);
      assert.equal(Number(r.value.length), length ?? body.length, `${what}: Content-Length`);
      if (status !== 416) {
        assert.equal(r.value.contentType, "application/pdf", what);
      }
    }

    // Content-Range is not among the headers a cross-origin page may read, so
    // the ranges each part names are checked in a multipart answer's body.
    const multi = await fetchFile(file, { headers: { Range: "bytes=0-3,9-12" } });
    assert.equal(multi.value.status, 206);
    const text = Buffer.from(multi.value.body, "base64").toString("latin1");
    assert.match(text, new RegExp(`Content-Range: bytes 0-3/${size}\r\n\r\n%PDF\r\n`));
    const part = bytes.subarray(9, 13).toString("latin1");
    assert.match(text, new RegExp(`Content-Range: bytes 9-12/${size}\r\n\r\n${part}\r\n`));
  });

  it("refuses hidden folders, vanished paths and anything but regular files with 403", async () => {
    const hidden = path.join(dir, ".private");
    fs.mkdirSync(hidden);
    fs.writeFileSync(path.join(hidden, "secret.pdf"), pdfBytes(1));
    // A visible link does not open the way into a hidden folder.
    fs.symlinkSync(path.join(hidden, "secret.pdf"), path.join(dir, "visible link.pdf"));
    const gone = path.join(dir, "gone.pdf");
    fs.writeFileSync(gone, pdfBytes(1));
    fs.rmSync(gone);
    const fifo = path.join(dir, "pipe.pdf");
    execFileSync("mkfifo", [fifo]);

    for (const file of [
      path.join(hidden, "secret.pdf"),
      path.join(dir, "visible link.pdf"),
      path.join(dir, "sub", "..", ".private", "secret.pdf"),
      gone,
      "/dev/zero",
      fifo,
      dir,
    ]) {
      const r = await fetchFile(file);
      assert.ok(!r.error, `${file}: ${r.error}`);
      // Refusals admit the app's origin too, so the page sees the status.
      assert.deepEqual([r.value.type, r.value.status, r.value.body], ["cors", 403, ""], file);
    }
  });

  it("does not let another origin read local files", async () => {
    const file = path.join(dir, "shared.pdf");
    fs.writeFileSync(file, pdfBytes(1));
    const seen = app.output.length;
    // A sandboxed frame has the opaque origin "null".
    await app.exec(`const f = document.createElement("iframe");
      f.sandbox = "allow-scripts"; f.id = "foreignFileFrame"; document.body.append(f); return true`);
    const frame = await app.client.findElement("css selector", "#foreignFileFrame");
    await app.client.switchToFrame(frame);
    const foreign = await app.execAsync(
      `const done = arguments[arguments.length - 1];
       fetch(arguments[0]).then((r) => r.text().then((t) => done({ status: r.status, text: t })),
                                (e) => done({ failed: String(e) }));`,
      `quellin-file://localhost/${encodeURIComponent(file)}`,
    );
    await app.client.switchToParentFrame();
    await app.exec(`document.getElementById("foreignFileFrame").remove(); return true`);
    assert.ok(foreign.failed, JSON.stringify(foreign));
    // The host answered, and WebKit withheld the answer for its origin header.
    assert.match(
      app.output.slice(seen),
      /Origin null is not allowed by Access-Control-Allow-Origin/,
    );
  });

  it("reads a file afresh after it is replaced on disk", async () => {
    const file = path.join(dir, "changing.pdf");
    const open = () =>
      app.evalPromise(
        `await PDFViewerApplication.open({ url: hostBridge.fileUrl(args[0]) });
         return PDFViewerApplication.pdfDocument.numPages;`,
        file,
      );
    fs.writeFileSync(file, pdfBytes(1));
    assert.deepEqual(await open(), { value: 1 });
    // Replaced the way editors save: a new file renamed over the old one.
    fs.writeFileSync(`${file}.new`, pdfBytes(3));
    fs.renameSync(`${file}.new`, file);
    assert.deepEqual(await open(), { value: 3 });
    // Rewritten in place with another colour: same length, same modification
    // time, so only the bytes tell the versions apart.
    const stat = fs.statSync(file);
    const recoloured = Buffer.from(
      pdfBytes(3).toString("latin1").replace("0.8 0.1 0.1 rg", "0.1 0.8 0.1 rg"),
      "latin1",
    );
    const read = async () => Buffer.from((await fetchFile(file)).value.body, "base64");
    assert.ok((await read()).equals(pdfBytes(3)));
    fs.writeFileSync(file, recoloured);
    fs.utimesSync(file, stat.atime, stat.mtime);
    assert.ok((await read()).equals(recoloured));
  });

  it("saves PDFs atomically under the exact name given", async () => {
    const existing = path.join(dir, "existing.pdf");
    fs.writeFileSync(existing, "old contents that are longer than nothing");
    for (const [file, pages] of [
      [path.join(dir, "new #1 50% file.pdf"), 2],
      [existing, 3],
      [path.join(dir, "Grüße Ärger Öl.pdf"), 1],
    ]) {
      const bytes = pdfBytes(pages);
      assert.deepEqual(await save(bytes, pathHeader(file)), { value: null }, file);
      assert.ok(fs.readFileSync(file).equals(bytes), `${file}: bytes`);
      qpdfCheck(file);
      assert.equal(fs.existsSync(`${file}.qn-saving`), false, `${file}: temporary file left`);
    }
    // The name on disk is the UTF-8 of the name given, not a mangled form.
    assert.ok(
      fs
        .readdirSync(dir, { encoding: "buffer" })
        .some((n) => n.equals(Buffer.from("Grüße Ärger Öl.pdf"))),
    );
    assert.deepEqual(
      fs.readdirSync(dir).filter((n) => n.includes(".qn-saving")),
      [],
    );
  });

  it("rejects bad save requests with their messages and writes nothing", async () => {
    const folder = path.join(dir, "refused");
    const target = path.join(folder, "doc.pdf");
    fs.mkdirSync(folder);
    const bytes = pdfBytes(1);
    // The name ends inside a two-byte sequence, after the folder and "/caf".
    const truncatedAt = Buffer.byteLength(folder) + 4;
    for (const [body, headers, expected] of [
      [bytes, {}, "missing x-save-path header"],
      // The header is checked before the body's kind.
      [{ pages: 1 }, {}, "missing x-save-path header"],
      // Latin-1 is the widest a page's fetch will send; WebKit refuses wider
      // header values itself before the request leaves the page.
      [bytes, { "x-save-path": `${folder}/caf\u00e9.pdf` }, "failed to convert header to a str"],
      [bytes, { "x-save-path": "%FF" }, "invalid utf-8 sequence of 1 bytes from index 0"],
      [
        bytes,
        { "x-save-path": `${encodeURIComponent(folder)}%2Fcaf%C3` },
        `incomplete utf-8 byte sequence from index ${truncatedAt}`,
      ],
      [{ pages: 1 }, pathHeader(target), "expected binary body"],
      [
        bytes,
        pathHeader(path.join(dir, "no such folder", "doc.pdf")),
        /^No such file or directory \(os error 2\)$/,
      ],
    ]) {
      const before = listing(dir);
      const r = await save(body, headers);
      const what = JSON.stringify(headers);
      if (expected instanceof RegExp) {
        assert.match(r.error ?? "", expected, what);
      } else {
        assert.deepEqual(r, { error: expected }, what);
      }
      assert.deepEqual(listing(dir), before, `${what}: nothing written`);
    }
  });
});
