// The byte channel: documents read by path and PDFs saved through the host's
// web-process extension, which passes file descriptors. The host must apply
// exactly the file scheme's and save_pdf's rules; each case is checked
// against the scheme path of the same call where one exists.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf as pdfBytes } from "../lib/fixtures.mjs";
import { App, tempDir } from "../lib/app.mjs";
import { pathHeader, saveThroughBridge } from "./lib/shell.mjs";
import { webProcesses } from "../lib/processes.mjs";

// Bytes a process (or one of its threads) has passed to write() so far.
const written = (pid, thread) =>
  Number(
    /^wchar: (\d+)$/m.exec(
      fs.readFileSync(thread ? `/proc/${pid}/task/${thread}/io` : `/proc/${pid}/io`, "latin1"),
    )[1],
  );

const sha256 = (buffer) => crypto.createHash("sha256").update(buffer).digest("hex");

describe("byte channel", () => {
  let app;
  let dir;

  // Reads a file through hostBridge.readFile; the page answers with the
  // length and hash of the bytes, and whether they can be handed to a worker
  // as pdf.js hands them (transferred, not copied), or the error's message
  // and status.
  const readFile = (file) =>
    app.evalPromise(
      `try {
         const bytes = await hostBridge.readFile(args[0]);
         const digest = await crypto.subtle.digest("SHA-256", bytes);
         const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
         const length = bytes.length;
         let transferable = false;
         try {
           const moved = structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
           transferable = bytes.buffer.byteLength === 0 && moved.byteLength === length;
         } catch {}
         return { length, sha256: hex, uint8: bytes instanceof Uint8Array, transferable };
       } catch (e) {
         return { message: e.message, status: e.status };
       }`,
      file,
    );

  // The same file through the file scheme, as pdf.js fetches a URL.
  const schemeStatus = async (file) =>
    (await app.evalPromise(`return (await fetch(hostBridge.fileUrl(args[0]))).status;`, file))
      .value;

  const save = (body, headers) => saveThroughBridge(app, body, headers);

  before(async () => {
    dir = tempDir("quellin-channel-");
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it("is installed in the viewer page", async () => {
    assert.equal(await app.exec(`return typeof window.__quellinChannel?.readFile`), "function");
  });

  it("reads a file by path, afresh after it changes on disk", async () => {
    const file = path.join(dir, "Grüße #1 50%.pdf");
    fs.writeFileSync(file, pdfBytes(2));
    assert.deepEqual(await readFile(file), {
      value: {
        length: pdfBytes(2).length,
        sha256: sha256(pdfBytes(2)),
        uint8: true,
        transferable: true,
      },
    });
    // Rewritten in place, same size and time: only the bytes differ.
    const stat = fs.statSync(file);
    const recoloured = Buffer.from(
      pdfBytes(2).toString("latin1").replace("0.8 0.1 0.1 rg", "0.1 0.8 0.1 rg"),
      "latin1",
    );
    fs.writeFileSync(file, recoloured);
    fs.utimesSync(file, stat.atime, stat.mtime);
    assert.equal((await readFile(file)).value.sha256, sha256(recoloured));
    // Replaced by rename, as editors save.
    fs.writeFileSync(`${file}.new`, pdfBytes(5));
    fs.renameSync(`${file}.new`, file);
    assert.equal((await readFile(file)).value.sha256, sha256(pdfBytes(5)));
    // A file of many pieces (the bytes come through a 1 MiB piece), whole.
    const large = path.join(dir, "large.pdf");
    const largeBytes = crypto.randomBytes(2.5 * 1024 * 1024 + 3);
    fs.writeFileSync(large, largeBytes);
    assert.deepEqual(await readFile(large), {
      value: {
        length: largeBytes.length,
        sha256: sha256(largeBytes),
        uint8: true,
        transferable: true,
      },
    });
    // An empty file is an empty array, not a failure.
    const empty = path.join(dir, "empty.pdf");
    fs.writeFileSync(empty, "");
    assert.equal((await readFile(empty)).value.length, 0);
  });

  it("refuses what the file scheme refuses, with the same status", async () => {
    const hidden = path.join(dir, ".private");
    fs.mkdirSync(hidden);
    fs.writeFileSync(path.join(hidden, "secret.pdf"), pdfBytes(1));
    fs.symlinkSync(path.join(hidden, "secret.pdf"), path.join(dir, "link to hidden.pdf"));
    const gone = path.join(dir, "gone.pdf");
    fs.writeFileSync(gone, pdfBytes(1));
    fs.rmSync(gone);
    const fifo = path.join(dir, "pipe.pdf");
    execFileSync("mkfifo", [fifo]);
    const unreadable = path.join(dir, "unreadable.pdf");
    fs.writeFileSync(unreadable, pdfBytes(1));
    fs.chmodSync(unreadable, 0);
    const asRoot = process.getuid?.() === 0;

    for (const [file, status] of [
      [path.join(hidden, "secret.pdf"), 403],
      [path.join(dir, "link to hidden.pdf"), 403],
      [path.join(dir, "sub", "..", ".private", "secret.pdf"), 403],
      [gone, 403],
      [fifo, 403],
      [dir, 403],
      ["/dev/zero", 403],
      ["", 403],
      ["relative.pdf", 403],
      // Root reads any file, so the read error shows only for other users.
      ...(asRoot ? [] : [[unreadable, 500]]),
    ]) {
      const r = await readFile(file);
      assert.equal(r.value.status, status, `${file}: ${JSON.stringify(r)}`);
      assert.equal(
        r.value.message,
        `Unexpected server response (${status}) while retrieving PDF "quellin-file://localhost/${encodeURIComponent(file)}".`,
      );
      assert.equal(await schemeStatus(file), status, `${file}: file scheme`);
    }
    // A link to a visible file reads the file it points to.
    const target = path.join(dir, "target.pdf");
    fs.writeFileSync(target, pdfBytes(3));
    fs.symlinkSync(target, path.join(dir, "visible link.pdf"));
    assert.equal(
      (await readFile(path.join(dir, "visible link.pdf"))).value.sha256,
      sha256(pdfBytes(3)),
    );
  });

  it("hands pdf.js bytes it can open, keeping the title from the file's URL", async () => {
    const file = path.join(dir, "Quarterly Report.pdf");
    fs.writeFileSync(file, pdfBytes(4));
    const r = await app.evalPromise(
      `const data = await hostBridge.readFile(args[0]);
       await PDFViewerApplication.open({ data, url: hostBridge.fileUrl(args[0]) });
       await PDFViewerApplication.pdfDocument.getPage(1);
       return { pages: PDFViewerApplication.pagesCount, title: document.title,
                file: PDFViewerApplication._docFilename, detached: data.byteLength === 0 };`,
      file,
    );
    // The array was transferred to pdf.js's worker, not copied.
    assert.deepEqual(r, {
      value: {
        pages: 4,
        title: "Quarterly Report.pdf",
        file: "Quarterly Report.pdf",
        detached: true,
      },
    });
  });

  it("saves with save_pdf's checks, order and error strings", async () => {
    const folder = path.join(dir, "refused");
    fs.mkdirSync(folder);
    const bytes = pdfBytes(1);
    const truncatedAt = Buffer.byteLength(folder) + 4;
    const readOnly = path.join(dir, "read-only");
    fs.mkdirSync(readOnly);
    fs.chmodSync(readOnly, 0o555);
    // A file nobody may write is refused for root too.
    const readOnlyFile = path.join(dir, "read-only file.pdf");
    fs.writeFileSync(readOnlyFile, "keep");
    fs.chmodSync(readOnlyFile, 0o444);
    const asRoot = process.getuid?.() === 0;
    for (const [body, headers, expected] of [
      [bytes, pathHeader(readOnlyFile), "Permission denied (os error 13)"],
      [bytes, {}, "missing x-save-path header"],
      [{ pages: 1 }, {}, "missing x-save-path header"],
      [bytes, { "x-save-path": `${folder}/caf\u00e9.pdf` }, "failed to convert header to a str"],
      [bytes, { "x-save-path": `${folder}/\u0001.pdf` }, "failed to convert header to a str"],
      [bytes, { "X-Save-Path": "%FF" }, "invalid utf-8 sequence of 1 bytes from index 0"],
      [
        bytes,
        { "x-save-path": `${encodeURIComponent(folder)}%2Fcaf%C3` },
        `incomplete utf-8 byte sequence from index ${truncatedAt}`,
      ],
      [{ pages: 1 }, pathHeader(path.join(folder, "doc.pdf")), "expected binary body"],
      [
        bytes,
        pathHeader(path.join(dir, "no such folder", "doc.pdf")),
        "No such file or directory (os error 2)",
      ],
      [bytes, pathHeader(dir), "Is a directory (os error 21)"],
      ...(asRoot
        ? []
        : [[bytes, pathHeader(path.join(readOnly, "doc.pdf")), "Permission denied (os error 13)"]]),
    ]) {
      const before = fs.readdirSync(dir, { recursive: true }).sort();
      const r = await save(body, headers);
      assert.deepEqual(r, { error: expected }, JSON.stringify(headers));
      assert.deepEqual(
        fs.readdirSync(dir, { recursive: true }).sort(),
        before,
        `${JSON.stringify(headers)}: nothing written`,
      );
    }
    // A header value that fetch() itself refuses fails with fetch's error.
    const fetchRefusal = await app.evalPromise(
      `await fetch("quellin-ipc://localhost/save_pdf", { method: "POST", headers: args[0], body: new Uint8Array(1) });`,
      { "x-save-path": "\u0100" },
    );
    assert.ok(fetchRefusal.error);
    assert.deepEqual(await save(bytes, { "x-save-path": "\u0100" }), fetchRefusal);
    fs.chmodSync(readOnly, 0o755);
  });

  it("saves byte-identical files over old files keeping their mode, and through links", async () => {
    const old = path.join(dir, "old.pdf");
    fs.writeFileSync(old, "old contents");
    fs.chmodSync(old, 0o600);
    const pointedAt = path.join(dir, "pointed at.pdf");
    fs.writeFileSync(pointedAt, "old contents");
    fs.chmodSync(pointedAt, 0o640);
    const link = path.join(dir, "link.pdf");
    fs.symlinkSync(pointedAt, link);
    const umask = process.umask();
    for (const [file, bytes, written, mode] of [
      [old, pdfBytes(2), old, 0o600],
      [link, pdfBytes(3), pointedAt, 0o640],
      [path.join(dir, "Ärger ü #2.pdf"), pdfBytes(1), null, 0o666 & ~umask],
      [path.join(dir, "empty.pdf"), Buffer.alloc(0), null, 0o666 & ~umask],
    ]) {
      assert.deepEqual(await save(bytes, pathHeader(file)), { value: null }, file);
      const real = written ?? file;
      assert.ok(fs.readFileSync(real).equals(bytes), `${file}: bytes`);
      const st = fs.statSync(real);
      assert.ok(st.isFile(), `${file}: a regular file`);
      assert.equal(st.mode & 0o777, mode, `${file}: mode`);
      assert.equal(fs.existsSync(`${real}.qn-saving`), false);
    }
    assert.ok(fs.lstatSync(link).isSymbolicLink(), "the link stays a link");
    assert.equal(fs.readlinkSync(link), pointedAt);
  });

  it("replaces a file the page read only as it was read, unless told to", async () => {
    const CHANGED = "the file was changed on disk since it was read";
    const file = path.join(dir, "shared.pdf");
    const sameFile = { ...pathHeader(file), "x-save-same-file": "1" };
    // The same save through the command scheme, as the bridge sends it
    // without the channel.
    const post = (bytes, headers) =>
      app.evalPromise(
        `const r = await fetch("quellin-ipc://localhost/save_pdf", { method: "POST",
           headers: { ...args[1], "Content-Type": "application/octet-stream" },
           body: Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0)) });
         const text = await r.text();
         if (!r.ok) { throw text; }
         return JSON.parse(text);`,
        bytes.toString("base64"),
        headers,
      );
    // Read through the channel and through the file scheme, then changed by
    // another program: both write paths refuse, and the other program's
    // version stays.
    for (const read of [readFile, schemeStatus]) {
      fs.writeFileSync(file, pdfBytes(1));
      await read(file);
      fs.writeFileSync(file, pdfBytes(2));
      for (const write of [save, post]) {
        assert.deepEqual(await write(pdfBytes(3), sameFile), { error: CHANGED });
        assert.ok(fs.readFileSync(file).equals(pdfBytes(2)), "the other program's version stays");
      }
    }
    assert.deepEqual(
      fs.readdirSync(dir).filter((n) => n.endsWith(".qn-saving")),
      [],
    );
    // Without the header the file is replaced; the host's own save is then
    // the version the next same-file save expects, by either path.
    assert.deepEqual(await save(pdfBytes(3), pathHeader(file)), { value: null });
    assert.deepEqual(await post(pdfBytes(1), sameFile), { value: null });
    assert.deepEqual(await save(pdfBytes(2), sameFile), { value: null });
    assert.ok(fs.readFileSync(file).equals(pdfBytes(2)));
  });

  it("saves 100 MB byte-identical, two saves at once whole, written off the page's thread", async () => {
    const big = crypto.randomBytes(100 * 1024 * 1024);
    const source = path.join(dir, "big source.bin");
    fs.writeFileSync(source, big);
    const first = path.join(dir, "big one.pdf");
    const second = path.join(dir, "big two.pdf");
    const small = pdfBytes(2);
    fs.writeFileSync(path.join(dir, "small source.pdf"), small);
    // The page holds both payloads first; then both saves start at once, to
    // the same target and to another.
    await app.evalPromise(
      `window.__big = await hostBridge.readFile(args[0]);
       window.__small = await hostBridge.readFile(args[1]);`,
      source,
      path.join(dir, "small source.pdf"),
    );
    // The web process writes the bytes. The kernel counts what each of its
    // threads wrote: the whole process must account for both big payloads,
    // and its main thread, which runs the page and answers WebDriver, for
    // next to none of them. A clock would tell the same only on an idle
    // machine.
    const web = webProcesses(app.pid);
    const before = web.map((pid) => ({ pid, all: written(pid), main: written(pid, pid) }));
    await app.exec(
      `window.__saves = Promise.all([
         hostBridge.call("save_pdf", window.__big, { headers: { "x-save-path": encodeURIComponent(arguments[0]) } }),
         hostBridge.call("save_pdf", window.__small, { headers: { "x-save-path": encodeURIComponent(arguments[0]) } }),
         hostBridge.call("save_pdf", window.__big, { headers: { "x-save-path": encodeURIComponent(arguments[1]) } }),
       ]).then(() => (window.__savesDone = "ok"), (e) => (window.__savesDone = String(e)));
       return true;`,
      first,
      second,
    );
    let done = null;
    while (!done) {
      done = await app.exec(`return window.__savesDone || null`);
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(done, "ok");
    const writer = before
      .map(({ pid, all, main }) => ({ all: written(pid) - all, main: written(pid, pid) - main }))
      .sort((a, b) => b.all - a.all)[0];
    assert.ok(writer.all >= 2 * big.length, `the web process wrote ${writer.all} bytes`);
    assert.ok(writer.main < big.length / 10, `its main thread wrote ${writer.main} bytes`);
    // The saves ran one after the other: the last to the shared target wins
    // whole, and the other target holds the whole big payload.
    assert.ok(
      fs.readFileSync(first).equals(small),
      "the second save to one target replaced the first whole",
    );
    assert.ok(fs.readFileSync(second).equals(big), "100 MB byte-identical");
    assert.deepEqual(
      fs.readdirSync(dir).filter((n) => n.endsWith(".qn-saving")),
      [],
    );
    await app.exec(`delete window.__big; delete window.__small; return true`);
  });

  it("is not given to frames or other origins", async () => {
    await app.exec(`const f = document.createElement("iframe");
      f.id = "channelFrame"; f.srcdoc = "<p>x</p>"; document.body.append(f); return true`);
    const frame = await app.client.findElement("css selector", "#channelFrame");
    await app.client.switchToFrame(frame);
    const inFrame = await app.exec(`return typeof window.__quellinChannel`);
    await app.client.switchToParentFrame();
    await app.exec(`document.getElementById("channelFrame").remove(); return true`);
    assert.equal(inFrame, "undefined");
  });

  it("is the tab manager's way in: a tab opens and reloads its file through it", async () => {
    const file = path.join(dir, "Tabbed Report.pdf");
    fs.writeFileSync(file, pdfBytes(2));
    const openFile = () =>
      app.evalPromise(
        `const loaded = new Promise((resolve) => PDFViewerApplication.eventBus.on("documentloaded", resolve, { once: true }));
         window.__quellinHost.dispatch("open-file", [args[0]]);
         await loaded;
         return { pages: PDFViewerApplication.pagesCount, title: document.title,
                  file: PDFViewerApplication._docFilename, url: PDFViewerApplication.url === hostBridge.fileUrl(args[0]) };`,
        file,
      );
    assert.deepEqual(await openFile(), {
      value: { pages: 2, title: "Tabbed Report.pdf", file: "Tabbed Report.pdf", url: true },
    });
    // Opening the active tab's file again reloads it from disk.
    fs.writeFileSync(file, pdfBytes(6));
    assert.equal((await openFile()).value.pages, 6);
  });
});
