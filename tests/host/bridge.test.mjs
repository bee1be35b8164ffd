// The injected bridge script (host/src/lib/shell/bridge.js), filled in as the
// build fills it and run in a fresh script context with a recording fetch in
// place of the command scheme. The end-to-end tests run it in the real web
// view; these pin down its rules without one.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import vm from "node:vm";

import { fileURLToPath } from "node:url";

import { contractNames, fillNames } from "../../tools/contract.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

const NAMES = contractNames();
const SOURCE = fillNames(
  fs.readFileSync(path.join(ROOT, "host/src/lib/shell/bridge.js"), "utf8"),
  "bridge.js",
);
const IPC = `${NAMES.QUELLIN_IPC_SCHEME}://${NAMES.QUELLIN_HOST}/`;

// A page with the bridge injected. `answer(command, request)` returns
// {status, text} for each command; every request is recorded.
function page(answer = () => ({ status: 200, text: "null" })) {
  const requests = [];
  const errors = [];
  const context = vm.createContext({
    console: { error: (...args) => errors.push(args.join(" ")) },
    fetch: async (url, init) => {
      const command = decodeURIComponent(url.slice(IPC.length));
      const request = { url, command, ...init };
      if (init.headers["Content-Type"] === "application/json") {
        request.json = JSON.parse(init.body);
      }
      requests.push(request);
      const { status, text } = await answer(command, request);
      return { ok: status >= 200 && status < 300, text: async () => text };
    },
  });
  context.window = context;
  vm.runInContext(SOURCE, context);
  return {
    bridge: context.hostBridge,
    host: context[NAMES.QUELLIN_PAGE_DISPATCHER],
    context,
    requests,
    errors,
    commands: () => requests.map((r) => r.command),
  };
}

// Values made in the page's context have that context's prototypes; the
// comparisons are about their content.
const plain = (value) => JSON.parse(JSON.stringify(value));

const tick = () => new Promise((resolve) => setImmediate(resolve));

describe("the injected bridge", () => {
  it("is defined once, and page scripts can neither replace nor redefine it", () => {
    const p = page();
    const first = p.bridge;
    vm.runInContext(SOURCE, p.context);
    assert.equal(p.context.hostBridge, first, "a second injection leaves the first in place");
    for (const name of ["hostBridge", NAMES.QUELLIN_PAGE_DISPATCHER]) {
      const d = Object.getOwnPropertyDescriptor(p.context, name);
      assert.equal(d.writable, false, name);
      assert.equal(d.configurable, false, name);
      assert.ok(Object.isFrozen(d.value), name);
    }
  });

  it("sends JSON as JSON and bytes as a raw body, with the caller's headers", async () => {
    const p = page((command) => ({
      status: 200,
      text: command === "pending_files" ? '["/a.pdf"]' : "",
    }));
    assert.deepEqual(plain(await p.bridge.call("pending_files")), ["/a.pdf"]);
    const bytes = new Uint8Array([37, 80, 68, 70]);
    assert.equal(
      await p.bridge.call("save_pdf", bytes, { headers: { "x-save-path": "%2Fa.pdf" } }),
      null,
    );
    const [json, raw] = p.requests;
    assert.equal(json.url, `${IPC}pending_files`);
    assert.equal(json.method, "POST");
    assert.deepEqual(json.json, {});
    assert.equal(raw.body, bytes);
    assert.deepEqual(plain(raw.headers), {
      "x-save-path": "%2Fa.pdf",
      "Content-Type": "application/octet-stream",
    });
    await p.bridge.call("bridge/set_title", { title: "x" });
    assert.equal(p.requests[2].url, `${IPC}bridge%2Fset_title`);
  });

  it("rejects with the host's error text", async () => {
    const p = page(() => ({ status: 400, text: "missing x-save-path header" }));
    await assert.rejects(p.bridge.call("save_pdf", new Uint8Array(1)), (e) => {
      assert.equal(e, "missing x-save-path header");
      return true;
    });
  });

  it("names files by URL, answers the version and wraps the operations", async () => {
    const p = page((command) => ({
      status: 200,
      text: command === "bridge/confirm_dialog" ? "true" : "null",
    }));
    assert.equal(
      p.bridge.fileUrl("/home/ann/My File #1%.pdf"),
      `${NAMES.QUELLIN_FILE_SCHEME}://${NAMES.QUELLIN_HOST}/%2Fhome%2Fann%2FMy%20File%20%231%25.pdf`,
    );
    assert.equal(await p.bridge.appVersion(), NAMES.QUELLIN_VERSION);
    assert.equal(await p.bridge.setTitle(12), undefined);
    assert.equal(await p.bridge.confirmDialog("Discard?", { kind: "warning" }), true);
    assert.equal(await p.bridge.messageDialog("Hi"), undefined);
    await p.bridge.openInBrowser("https://example.com/");
    await p.bridge.openFileDialog();
    await p.bridge.saveFileDialog({ defaultPath: "/a.pdf" });
    assert.deepEqual(
      p.requests.map((r) => [r.command, r.json]),
      [
        ["bridge/set_title", { title: "12" }],
        ["bridge/confirm_dialog", { kind: "warning", text: "Discard?" }],
        ["bridge/message_dialog", { text: "Hi" }],
        ["bridge/open_url", { url: "https://example.com/" }],
        ["bridge/open_dialog", {}],
        ["bridge/save_dialog", { defaultPath: "/a.pdf" }],
      ],
    );
  });

  it("delivers host events to every subscriber until it unsubscribes", async () => {
    const p = page();
    const seen = [];
    const off = await p.bridge.subscribe(NAMES.QUELLIN_OPEN_FILE_EVENT, (e) => seen.push(["a", e]));
    await p.bridge.subscribe(NAMES.QUELLIN_OPEN_FILE_EVENT, () => {
      throw new Error("listener fault");
    });
    await p.bridge.subscribe(NAMES.QUELLIN_OPEN_FILE_EVENT, (e) => seen.push(["c", e.payload]));
    assert.equal(p.host.dispatch(NAMES.QUELLIN_OPEN_FILE_EVENT, ["/a.pdf"]), true);
    off();
    p.host.dispatch(NAMES.QUELLIN_OPEN_FILE_EVENT, ["/b.pdf"]);
    assert.deepEqual(plain(seen), [
      ["a", { event: NAMES.QUELLIN_OPEN_FILE_EVENT, payload: ["/a.pdf"] }],
      ["c", ["/a.pdf"]],
      ["c", ["/b.pdf"]],
    ]);
    assert.equal(p.errors.length, 2, "a failing listener is reported and the others still run");
    assert.equal(p.host.dispatch("nobody-listens", 1), false);
  });

  it("hands file drops to onFileDrop as file-drop events", async () => {
    const p = page();
    const drops = [];
    await p.bridge.onFileDrop((e) => drops.push(e));
    const payload = { type: "drop", paths: ["/a.pdf"], position: { x: 1, y: 2 } };
    p.host.dispatch(NAMES.QUELLIN_FILE_DROP_EVENT, payload);
    assert.deepEqual(plain(drops), [{ event: "file-drop", payload }]);
  });

  it("runs close handlers once per request, then destroys the window unless one prevents it", async () => {
    const p = page();
    const log = [];
    let prevent = true;
    let release;
    const off = await p.bridge.onCloseRequested(async (event) => {
      log.push("start");
      await new Promise((resolve) => (release = resolve));
      log.push("end");
      if (prevent) {
        event.preventDefault();
      }
    });
    assert.deepEqual(p.requests.at(-1).json, { listening: true });

    // A second request while the handler runs joins the first one.
    p.host.dispatch(NAMES.QUELLIN_CLOSE_REQUESTED_EVENT, null);
    p.host.dispatch(NAMES.QUELLIN_CLOSE_REQUESTED_EVENT, null);
    await tick();
    release();
    await tick();
    assert.deepEqual(log, ["start", "end"]);
    assert.ok(!p.commands().includes("bridge/destroy_window"), "prevented");

    prevent = false;
    const closing = p.bridge.closeWindow();
    await tick();
    release();
    await closing;
    assert.deepEqual(log, ["start", "end", "start", "end"]);
    assert.equal(p.commands().at(-1), "bridge/close_window");

    p.host.dispatch(NAMES.QUELLIN_CLOSE_REQUESTED_EVENT, null);
    await tick();
    release();
    await tick();
    await tick();
    assert.equal(p.commands().at(-1), "bridge/destroy_window");

    await off();
    assert.deepEqual(p.requests.at(-1).json, { listening: false });
    await p.bridge.closeWindow();
    assert.equal(p.commands().at(-1), "bridge/close_window", "without handlers it closes at once");
    assert.equal(log.length, 6, "the removed handler did not run");
  });
});
