import assert from "node:assert/strict";
import { describe, it, mock } from "node:test";
import {
  drainPendingFiles,
  installDropHandler,
  installOpenFileListener,
  pickAndOpen,
} from "../../src/web/quellin/intake.js";
import { KEY_ROWS, handleKeydown, shortcutLabel } from "../../src/web/quellin/keys.js";
import { activeTab, openPaths, tabs } from "../../src/web/quellin/tabs.js";
import { fakeHost, settle, setup } from "./fakes.mjs";

const names = () => tabs.map((t) => t.name);

describe("the Open dialog", () => {
  it("asks for several PDFs and opens them, a single path too; cancelling or failing opens nothing", async () => {
    const cases = [
      [["/x/a.pdf", "/x/b.pdf", "/x/c.pdf"], ["a.pdf", "b.pdf", "c.pdf"]],
      ["/x/one.pdf", ["one.pdf"]],
      [null, []],
      [new Error("portal gone"), []],
    ];
    for (const [answer, expected] of cases) {
      const { host } = setup({ host: fakeHost({ openDialog: answer }) });
      await pickAndOpen();
      await settle();
      assert.deepEqual(names(), expected, String(answer));
      assert.deepEqual(host.dialogs, [{ multiple: true, directory: false, filters: [{ name: "PDF", extensions: ["pdf"] }] }]);
      assert.deepEqual(host.messages, []);
    }
    assert.equal(activeTab(), null);
  });
});

describe("files from the host", () => {
  it("open-file events, drops (of type drop only) and the pending drain all end in tabs", async () => {
    const { host } = setup({ host: fakeHost({ pending: ["/x/early.pdf", "/x/notes.txt"] }) });
    await installOpenFileListener();
    await installDropHandler();
    await drainPendingFiles();
    await settle();
    assert.deepEqual(host.calls, ["pending_files"]);
    assert.deepEqual(names(), ["early.pdf"]);

    host.subscriptions.get("open-file")({ event: "open-file", payload: ["/x/second.pdf", "/x/early.pdf"] });
    await settle();
    assert.deepEqual(names(), ["early.pdf", "second.pdf"]);
    assert.equal(activeTab().name, "early.pdf", "the last of the batch is active");

    const drop = host.dropHandlers[0];
    for (const type of ["enter", "over", "leave"]) {
      drop({ event: "file-drop", payload: { type, paths: ["/x/ignored.pdf"], position: { x: 1, y: 1 } } });
    }
    drop({ event: "file-drop", payload: { type: "drop", paths: ["/d/p.pdf", "/d/q.pdf", "/d/r.txt"], position: { x: 1, y: 1 } } });
    await settle();
    assert.deepEqual(names(), ["early.pdf", "second.pdf", "p.pdf", "q.pdf"]);
    assert.equal(activeTab().name, "q.pdf");
  });

  it("a failing drain is ignored", async () => {
    const { host } = setup({ host: fakeHost({ pending: new Error("gone") }) });
    await drainPendingFiles();
    assert.deepEqual(tabs, []);
    assert.deepEqual(host.messages, []);
  });
});

// A keydown as the browser delivers it, recording what the handler did.
function key(init, target = null) {
  const event = {
    key: "",
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    target,
    prevented: false,
    stopped: false,
    ...init,
    preventDefault() {
      this.prevented = true;
    },
    stopImmediatePropagation() {
      this.stopped = true;
    },
  };
  handleKeydown(event);
  return event;
}

const textField = { closest: (sel) => (sel.includes("input") ? {} : null) };
const plainElement = { closest: () => null };

describe("keyboard shortcuts", () => {
  it("matches the table in order, Ctrl or Cmd alike, and passes every other key through", () => {
    const rowFor = (init) => KEY_ROWS.find((row) => row.matches({ key: "", ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...init }))?.keys ?? null;
    const cases = [
      [{ ctrlKey: true, key: "o" }, "Ctrl+O"],
      [{ metaKey: true, key: "O" }, "Ctrl+O"],
      [{ ctrlKey: true, shiftKey: true, key: "O" }, null],
      [{ ctrlKey: true, altKey: true, key: "o" }, null],
      [{ ctrlKey: true, key: "b" }, "Ctrl+B"],
      [{ ctrlKey: true, key: "w" }, "Ctrl+W"],
      [{ metaKey: true, key: "W" }, "Ctrl+W"],
      [{ ctrlKey: true, key: "s" }, "Ctrl+S"],
      [{ ctrlKey: true, shiftKey: true, key: "S" }, "Ctrl+Shift+S"],
      [{ metaKey: true, shiftKey: true, key: "s" }, "Ctrl+Shift+S"],
      [{ ctrlKey: true, altKey: true, shiftKey: true, key: "s" }, null],
      [{ ctrlKey: true, key: "Tab" }, "Ctrl+Tab"],
      [{ ctrlKey: true, shiftKey: true, key: "Tab" }, "Ctrl+Tab"],
      // Shift+Tab as WebKitGTK reports it.
      [{ ctrlKey: true, shiftKey: true, key: "Unidentified", code: "Tab" }, "Ctrl+Tab"],
      [{ ctrlKey: true, key: "Unidentified", code: "KeyQ" }, null],
      [{ metaKey: true, key: "Tab" }, null],
      [{ ctrlKey: true, altKey: true, key: "Tab" }, null],
      [{ key: "o" }, null],
      [{ ctrlKey: true, key: "p" }, null],
      [{ ctrlKey: true, key: undefined }, null],
    ];
    for (const [init, expected] of cases) {
      assert.equal(rowFor(init), expected, JSON.stringify(init));
    }
    const passed = key({ ctrlKey: true, key: "p" });
    assert.equal(passed.prevented || passed.stopped, false);
  });

  it("consumes W and S even with no tab, and leaves Ctrl+B to text fields only", async () => {
    const { host } = setup();
    for (const init of [{ ctrlKey: true, key: "w" }, { metaKey: true, key: "s" }, { ctrlKey: true, shiftKey: true, key: "S" }]) {
      const e = key(init, plainElement);
      assert.ok(e.prevented && e.stopped, JSON.stringify(init));
    }
    const inField = key({ ctrlKey: true, key: "b" }, textField);
    assert.equal(inField.prevented || inField.stopped, false);
    const outside = key({ ctrlKey: true, key: "b" }, plainElement);
    assert.ok(outside.prevented && outside.stopped);
    // Ctrl+O in a text field (the find bar) still opens the dialog.
    const open = key({ ctrlKey: true, key: "o" }, textField);
    assert.ok(open.prevented);
    await settle();
    assert.equal(host.dialogs.length, 1);
  });

  it("closes the active tab and cycles through tabs", async () => {
    setup();
    await openPaths(["/x/a.pdf", "/x/b.pdf", "/x/c.pdf"]);
    key({ ctrlKey: true, key: "Tab" });
    await settle();
    assert.equal(activeTab().name, "a.pdf", "next after the last is the first");
    key({ ctrlKey: true, shiftKey: true, key: "Tab" });
    await settle();
    assert.equal(activeTab().name, "c.pdf");
    key({ ctrlKey: true, key: "w" });
    await settle();
    assert.deepEqual(names(), ["a.pdf", "b.pdf"]);
    assert.equal(activeTab().name, "b.pdf");
  });

  it("a failing action is logged, not thrown at the page", async () => {
    setup();
    const row = KEY_ROWS.find((r) => r.keys === "Ctrl+W");
    const original = row.action;
    row.action = () => {
      throw new Error("boom");
    };
    const errors = mock.method(console, "error", () => {});
    key({ ctrlKey: true, key: "w" });
    await settle();
    row.action = original;
    assert.equal(errors.mock.calls.length, 1);
    errors.mock.restore();
  });
});

describe("shortcutLabel", () => {
  it("shows the Mac forms on a Mac and leaves texts alone elsewhere", () => {
    const cases = [
      ["Ctrl+O", "\u2318O"],
      ["Ctrl+Shift+S", "\u21e7\u2318S"],
      ["Ctrl+X", "\u2318X"],
      ["Del", "Del"],
    ];
    for (const [text, mac] of cases) {
      assert.equal(shortcutLabel(text, true), mac);
      assert.equal(shortcutLabel(text, false), text);
    }
  });
});
