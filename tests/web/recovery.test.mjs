import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { restoreSessionThenDrain } from "../../src/web/quellin/recovery.js";
import { activeTab, tabs } from "../../src/web/quellin/tabs.js";
import { fakeHost, settle, setup } from "./fakes.mjs";

// Session storage as the web view keeps it across the loss of its process.
function withStorage(saved) {
  const store = new Map(saved ? [["quellin.session", JSON.stringify(saved)]] : []);
  globalThis.window = {
    sessionStorage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) },
  };
  return () => JSON.parse(store.get("quellin.session"));
}

describe("recovery after the web process ends", () => {
  it("a normal start only drains pending files, says nothing, and records the tabs", async () => {
    const read = withStorage(null);
    const { host } = setup({ host: fakeHost({ pending: ["/d/a.pdf"] }) });
    await restoreSessionThenDrain(1000);
    await settle();
    assert.deepEqual(
      tabs.map((t) => t.path),
      ["/d/a.pdf"],
    );
    assert.deepEqual(host.messages, []);
    assert.deepEqual(read().paths, ["/d/a.pdf"]);
  });

  it("opens the files listed for the page before the queue answers, then only what came after them", async () => {
    withStorage(null);
    const { host } = setup();
    let answer;
    host.call = () => new Promise((resolve) => (answer = resolve));
    const scope = { __quellinLaunchFiles: ["/d/a.pdf", "/d/b.pdf"] };
    const done = restoreSessionThenDrain(1000, scope);
    await settle();
    assert.deepEqual(
      tabs.map((t) => t.path),
      ["/d/a.pdf", "/d/b.pdf"],
    );
    answer(["/d/a.pdf", "/d/b.pdf", "/d/c.pdf"]);
    await done;
    await settle();
    assert.deepEqual(
      tabs.map((t) => t.path),
      ["/d/a.pdf", "/d/b.pdf", "/d/c.pdf"],
    );
    assert.equal(activeTab().path, "/d/c.pdf");

    // A session to bring back goes by the queue alone.
    withStorage({ paths: ["/d/x.pdf"], active: "/d/x.pdf", unsaved: [], restoredAt: 0 });
    setup({ host: fakeHost({ pending: [] }) });
    await restoreSessionThenDrain(100000, { __quellinLaunchFiles: ["/d/a.pdf"] });
    await settle();
    assert.deepEqual(
      tabs.map((t) => t.path),
      ["/d/x.pdf"],
    );
  });

  it("reopens the tabs in order with the active one active, then adds newly queued files, with one warning", async () => {
    const cases = [
      { pending: [], tabs: ["/d/a.pdf", "/d/b.pdf"], active: "/d/a.pdf" },
      {
        pending: ["/d/b.pdf", "/d/c.pdf"],
        tabs: ["/d/a.pdf", "/d/b.pdf", "/d/c.pdf"],
        active: "/d/c.pdf",
      },
    ];
    for (const c of cases) {
      withStorage({
        paths: ["/d/a.pdf", "/d/b.pdf"],
        active: "/d/a.pdf",
        unsaved: ["b.pdf"],
        restoredAt: 0,
      });
      const { host } = setup({ host: fakeHost({ pending: c.pending }) });
      await restoreSessionThenDrain(100000);
      await settle();
      assert.deepEqual(
        tabs.map((t) => t.path),
        c.tabs,
      );
      assert.equal(activeTab().path, c.active);
      assert.equal(host.messages.length, 1);
      assert.equal(host.messages[0].kind, "warning");
      assert.match(host.messages[0].text, /Unsaved changes were lost in: b\.pdf\./);
    }
  });

  it("reopens nothing when the process ended again within 30 s of a recovery", async () => {
    const read = withStorage({
      paths: ["/d/crashes.pdf"],
      active: "/d/crashes.pdf",
      unsaved: [],
      restoredAt: 100000,
    });
    const { host } = setup();
    await restoreSessionThenDrain(110000);
    await settle();
    assert.deepEqual(tabs, []);
    assert.equal(host.messages.length, 1);
    assert.match(host.messages[0].text, /were not opened again/);
    // A later loss, well apart from this one, is recovered again.
    assert.equal(read().restoredAt, 110000);
  });
});
