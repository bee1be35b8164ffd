import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import {
  keepSpareWorker,
  openOnSpareWorker,
  refillSpareWorkerOn,
  resetSpareWorkerForTests,
} from "../../src/web/quellin/spare-worker.js";

// Engine workers as the page sees them: a readiness promise, `destroy()`,
// and the loading task that owns one once an open took it.
function workerFactory({ failing = false } = {}) {
  const made = [];
  const create = () => {
    const worker = {
      id: made.length,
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
    fire: () => handlers.forEach((fn) => fn({ pageNumber: 1 })),
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 1));

describe("worker started ahead", () => {
  afterEach(resetSpareWorkerForTests);

  it("hands each worker to one open only, and starts the next once a page is drawn", async () => {
    const { create, made } = workerFactory();
    const bus = fakeBus();
    keepSpareWorker(create);
    refillSpareWorkerOn(bus);
    const app = viewer();

    await openOnSpareWorker(app, { data: "a" });
    await openOnSpareWorker(app, { data: "b" });
    assert.deepEqual(app.opened[0], { data: "a", worker: made[0], ownWorker: true });
    assert.deepEqual(app.opened[1], { data: "b" }, "no spare yet: the engine starts its own");

    bus.fire();
    bus.fire();
    await tick();
    assert.equal(made.length, 2, "one refill per take");
    await openOnSpareWorker(app, { data: "c" });
    assert.equal(app.opened[2].worker, made[1]);
    assert.equal(made.filter((w) => w.destroyed).length, 0);
  });

  it("never hands over a worker that failed to start or was ended", async () => {
    const failing = workerFactory({ failing: true });
    keepSpareWorker(failing.create);
    await tick();
    assert.ok(failing.made[0].destroyed);
    const app = viewer();
    await openOnSpareWorker(app, { data: "a" });
    assert.deepEqual(app.opened[0], { data: "a" });

    resetSpareWorkerForTests();
    const ended = workerFactory();
    keepSpareWorker(ended.create);
    ended.made[0].destroyed = true;
    await openOnSpareWorker(app, { data: "b" });
    assert.deepEqual(app.opened[1], { data: "b" });
  });

  it("ends a taken worker when the open fails before the engine owns it, and only then", async () => {
    const cases = [
      { adopt: false, ended: true },
      { adopt: true, ended: false },
    ];
    for (const { adopt, ended } of cases) {
      resetSpareWorkerForTests();
      const { create, made } = workerFactory();
      keepSpareWorker(create);
      const app = viewer({ fail: new Error("broken"), adopt });
      await assert.rejects(openOnSpareWorker(app, { data: "x" }), /broken/);
      assert.equal(made[0].destroyed, ended, `adopted: ${adopt}`);
    }
  });
});
