import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { keepCombinedSignalsAlive } from "../../src/web/quellin/abort-signals.js";

describe("combined abort signals kept alive", () => {
  it("gives each live combined signal an abort listener of its own, once installed", () => {
    class Signal extends EventTarget {
      static any(signals) {
        const combined = new Signal();
        combined.aborted = signals.some((s) => s.aborted);
        combined.listeners = 0;
        const add = combined.addEventListener.bind(combined);
        combined.addEventListener = (type, fn, options) => {
          combined.listeners += type === "abort" ? 1 : 0;
          add(type, fn, options);
        };
        return combined;
      }
    }
    assert.equal(keepCombinedSignalsAlive(Signal), true);
    assert.equal(keepCombinedSignalsAlive(Signal), false, "a second call changes nothing");
    assert.equal(Signal.any([{ aborted: false }]).listeners, 1);
    assert.equal(Signal.any([{ aborted: true }]).listeners, 0, "an aborted one needs none");
    assert.equal(Object.keys(Signal).includes("any"), false);
    assert.equal(keepCombinedSignalsAlive({}), false, "no AbortSignal.any: nothing to do");
  });

  it("still aborts with its sources", () => {
    const Signal = class extends AbortSignal {};
    Signal.any = AbortSignal.any;
    keepCombinedSignalsAlive(Signal);
    const controller = new AbortController();
    const combined = Signal.any([new AbortController().signal, controller.signal]);
    controller.abort("why");
    assert.equal(combined.aborted, true);
    assert.equal(combined.reason, "why");
  });
});
