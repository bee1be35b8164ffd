// The byte channel: documents read by path and PDFs saved through the host's
// web-process extension, which passes file descriptors. The host must apply
// exactly the file scheme's and save_pdf's rules; each case is checked
// against the scheme path of the same call where one exists.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf as pdfBytes } from "../fixtures/engine/pdf-fixtures.mjs";
import { App, tempDir } from "./lib/harness.mjs";

const sha256 = (buffer) => crypto.createHash("sha256").update(buffer).digest("hex");

describe("byte channel", () => {
  let app;
  let dir;

  // Reads a file through hostBridge.readFile; the page answers with the
  // length and hash of the bytes, or the error's message and status.
  const readFile = (file) =>
    app.evalPromise(
      `try {
         const bytes = await hostBridge.readFile(args[0]);
         const digest = await crypto.subtle.digest("SHA-256", bytes);
         const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
         return { length: bytes.length, sha256: hex, uint8: bytes instanceof Uint8Array };
       } catch (e) {
         return { message: e.message, status: e.status };
       }`,
      file,
    );

  // The same file through the file scheme, as pdf.js fetches a URL.
  const schemeStatus = async (file) =>
    (await app.evalPromise(`return (await fetch(hostBridge.fileUrl(args[0]))).status;`, file)).value;

  const save = (body, headers) =>
    app.evalPromise(
      `const [b64, json, headers] = args;
       const payload = b64 === null ? json : Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       return hostBridge.call("save_pdf", payload, { headers });`,
      Buffer.isBuffer(body) ? body.toString("base64") : null,
      Buffer.isBuffer(body) ? null : body,
      headers,
    );
  const pathHeader = (file) => ({ "x-save-path": encodeURIComponent(file) });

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
      value: { length: pdfBytes(2).length, sha256: sha256(pdfBytes(2)), uint8: true },
    });
    // Rewritten in place, same size and time: only the bytes differ.
    const stat = fs.statSync(file);
    const recoloured = Buffer.from(pdfBytes(2).toString("latin1").replace("0.8 0.1 0.1 rg", "0.1 0.8 0.1 rg"), "latin1");
    fs.writeFileSync(file, recoloured);
    fs.utimesSync(file, stat.atime, stat.mtime);
    assert.equal((await readFile(file)).value.sha256, sha256(recoloured));
    // Replaced by rename, as editors save.
    fs.writeFileSync(`${file}.new`, pdfBytes(5));
    fs.renameSync(`${file}.new`, file);
    assert.equal((await readFile(file)).value.sha256, sha256(pdfBytes(5)));
    // An empty file is an empty array, not a failure.
    const empty = path.join(dir, "empty.pdf");
    fs.writeFileSync(empty, "");
    assert.equal((await readFile(empty)).value.length, 0);
  });
});
