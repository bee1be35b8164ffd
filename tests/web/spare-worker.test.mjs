import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import {
  WORKER_AHEAD_NAME,
  keepSpareWorker,
  openOnSpareWorker,
  resetSpareWorkerForTests,
  startWorkerAhead,
  takeEarlyWorker,
} from "../../src/web/quellin/spare-worker.js";

// Engine workers as the page sees them: a readiness promise, `destroy()`,
// and the loading task that owns one once an open took it.
function workerFactory({ failing = false } = {}) {
  const made = [];
  const create = () => {
    const worker = {
      destroyed: false,
      ownerTask: null,
      promise: failing ? Promise.reject(new Error("no worker")) : Promise.resolve(),
      destroy() {
        worker.destroyed = true;
      },
    };
    made.push(worker);
    return worker;
  };
  return { create, made };
}

// A viewer whose `open` records what it got; `adopt` says whether the engine
// took the worker (as its loading task does) before `fail` throws.
function viewer({ fail = null, adopt = true } = {}) {
  const opened = [];
  return {
    opened,
    async open(args) {
      opened.push(args);
      if (adopt && args.ownWorker) {
        args.worker.ownerTask = { docId: `d${opened.length}` };
      }
      if (fail) {
        throw fail;
      }
    },
  };
}

function fakeBus() {
  const handlers = [];
  return {
    on: (name, fn) => handlers.push(fn),
    pageDrawn: async () => {
      handlers.forEach((fn) => fn({ pageNumber: 1 }));
      await new Promise((resolve) => setTimeout(resolve, 1));
    },
  };
}

describe("worker started ahead", () => {
  afterEach(resetSpareWorkerForTests);

  it("starts one once a page is drawn, hands it to one open only, and starts the next", async () => {
    const { create, made } = workerFactory();
    const bus = fakeBus();
    keepSpareWorker(create, bus, { delayMs: 0 });
    const app = viewer();
    assert.equal(made.length, 0, "an empty window starts none");

    await openOnSpareWorker(app, { data: "a" });
    assert.deepEqual(app.opened[0], { data: "a" }, "no spare yet: the engine starts its own");
    await bus.pageDrawn();
    await bus.pageDrawn();
    assert.equal(made.length, 1);

    await openOnSpareWorker(app, { data: "b" });
    await openOnSpareWorker(app, { data: "c" });
    assert.deepEqual(app.opened[1], { data: "b", worker: made[0], ownWorker: true });
    assert.deepEqual(app.opened[2], { data: "c" });
    await bus.pageDrawn();
    assert.equal(made.length, 2, "one refill however many opens");
    await openOnSpareWorker(app, { data: "d" });
    assert.equal(app.opened[3].worker, made[1]);
    assert.equal(made.filter((w) => w.destroyed).length, 0);
  });

  it("never hands over a worker that failed to start or was ended, and tries again", async () => {
    const failing = workerFactory({ failing: true });
    const bus = fakeBus();
    keepSpareWorker(failing.create, bus, { delayMs: 0 });
    await bus.pageDrawn();
    assert.ok(failing.made[0].destroyed);
    const app = viewer();
    await openOnSpareWorker(app, { data: "a" });
    assert.deepEqual(app.opened[0], { data: "a" });
    await bus.pageDrawn();
    assert.equal(failing.made.length, 2);

    resetSpareWorkerForTests();
    const ended = workerFactory();
    keepSpareWorker(ended.create, bus, { delayMs: 0 });
    await bus.pageDrawn();
    ended.made[0].destroyed = true;
    await openOnSpareWorker(app, { data: "b" });
    assert.deepEqual(app.opened[1], { data: "b" });
  });

  it("ends a taken worker when the open fails before the engine owns it, and only then", async () => {
    for (const { adopt, ended } of [
      { adopt: false, ended: true },
      { adopt: true, ended: false },
    ]) {
      resetSpareWorkerForTests();
      const { create, made } = workerFactory();
      const bus = fakeBus();
      keepSpareWorker(create, bus, { delayMs: 0 });
      await bus.pageDrawn();
      const app = viewer({ fail: new Error("broken"), adopt });
      await assert.rejects(openOnSpareWorker(app, { data: "x" }), /broken/);
      assert.equal(made[0].destroyed, ended, `adopted: ${adopt}`);
    }
  });
});

describe("worker started with the page", () => {
  afterEach(resetSpareWorkerForTests);

  const webWorker = () => ({
    terminated: false,
    terminate() {
      this.terminated = true;
    },
  });

  it("is the first spare at once, and the next is started only after it is taken", async () => {
    const started = webWorker();
    const wrapped = [];
    const { create, made } = workerFactory();
    const bus = fakeBus();
    keepSpareWorker((web) => (wrapped.push(web), create()), bus, { delayMs: 0, started });
    assert.deepEqual(wrapped, [started]);
    await bus.pageDrawn();
    assert.equal(made.length, 1, "no second spare while the first waits");

    const app = viewer();
    await openOnSpareWorker(app, { data: "a" });
    assert.equal(app.opened[0].worker, made[0]);
    await bus.pageDrawn();
    assert.deepEqual(wrapped, [started, undefined], "the refill starts a worker of its own");
    assert.equal(started.terminated, false);
  });

  it("is taken once, and one that failed to load is ended instead", () => {
    for (const failed of [false, true]) {
      const worker = webWorker();
      const scope = { __quellinEarlyWorker: { worker, failed } };
      assert.equal(takeEarlyWorker(scope), failed ? null : worker);
      assert.equal(worker.terminated, failed);
      assert.equal(takeEarlyWorker(scope), null);
    }
    assert.equal(takeEarlyWorker({}), null, "an empty window started none");
  });

  it("starts a refill's web worker as a module named for the engine to warm itself up", () => {
    class FakeWorker {
      constructor(src, options) {
        this.args = [src, options];
      }
    }
    const worker = startWorkerAhead("../build/pdf.worker.mjs", FakeWorker);
    assert.deepEqual(worker.args, [
      "../build/pdf.worker.mjs",
      { type: "module", name: WORKER_AHEAD_NAME },
    ]);
  });
});
