import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { afterNextFrame, paintFirstPageBeforeLinks } from "../../src/web/quellin/first-frame.js";

function fakeBus() {
  const handlers = new Set();
  return {
    on: (name, fn) => handlers.add(fn),
    off: (name, fn) => handlers.delete(fn),
    rendered: (source) => [...handlers].forEach((fn) => fn({ source, pageNumber: 1 })),
  };
}

class TextLayer {
  calls = 0;
  async render(args) {
    this.calls += 1;
    return args;
  }
}

describe("first page painted before links are looked for", () => {
  it("holds back the end of the first text layer, once, until a frame is painted", async () => {
    const bus = fakeBus();
    let paint;
    const frames = [];
    paintFirstPageBeforeLinks(bus, () => new Promise((resolve) => frames.push((paint = resolve))));
    bus.rendered({});
    bus.rendered({ textLayer: null });
    const first = new TextLayer();
    bus.rendered({ textLayer: first });
    const second = new TextLayer();
    bus.rendered({ textLayer: second });

    let ended = false;
    const rendering = first.render({ scale: 1 }).then((r) => ((ended = true), r));
    await new Promise((r) => setTimeout(r, 5));
    assert.equal(first.calls, 1);
    assert.equal(ended, false, "ends only after the frame");
    paint();
    assert.deepEqual(await rendering, { scale: 1 });

    assert.equal(Object.hasOwn(second, "render"), false, "a later page's layer is untouched");
    await first.render({ scale: 2 });
    assert.equal(frames.length, 1, "the layer's next render waits for nothing");
  });

  it("waits for the next frame, or a short while in a window that draws none", async () => {
    const calls = [];
    const drawing = {
      setTimeout,
      clearTimeout,
      requestAnimationFrame: (fn) => setTimeout(() => (calls.push("frame"), fn()), 1),
    };
    await afterNextFrame(drawing, 1000);
    assert.deepEqual(calls, ["frame"]);
    const hidden = { setTimeout, clearTimeout, requestAnimationFrame: () => {} };
    const started = Date.now();
    await afterNextFrame(hidden, 20);
    assert.ok(Date.now() - started >= 15);
  });
});
