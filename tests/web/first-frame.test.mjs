import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { afterNextFrame, paintFirstPageBeforeLayers } from "../../src/web/quellin/first-frame.js";

function fakeBus() {
  const handlers = new Set();
  return {
    on: (name, fn) => handlers.add(fn),
    off: (name, fn) => handlers.delete(fn),
    rendered: (source) => [...handlers].forEach((fn) => fn({ source, pageNumber: 1 })),
  };
}

class Layer {
  calls = 0;
  async render(args) {
    this.calls += 1;
    return args;
  }
}

describe("first page painted before its layers are built", () => {
  it("holds back the start of the first drawn page's text and annotation layers, once, until a frame is painted", async () => {
    const bus = fakeBus();
    let paint;
    const frames = [];
    paintFirstPageBeforeLayers(bus, () => new Promise((resolve) => frames.push((paint = resolve))));
    bus.rendered({});
    bus.rendered({ textLayer: null, annotationLayer: null });
    const first = { textLayer: new Layer(), annotationLayer: new Layer() };
    bus.rendered(first);
    const second = { textLayer: new Layer(), annotationLayer: new Layer() };
    bus.rendered(second);

    const text = first.textLayer.render({ scale: 1 });
    const annotations = first.annotationLayer.render({ scale: 1 });
    await new Promise((r) => setTimeout(r, 5));
    assert.deepEqual(
      [first.textLayer.calls, first.annotationLayer.calls],
      [0, 0],
      "nothing before the frame",
    );
    paint();
    assert.deepEqual(await text, { scale: 1 });
    assert.deepEqual(await annotations, { scale: 1 });

    for (const layer of Object.values(second)) {
      assert.equal(Object.hasOwn(layer, "render"), false, "a later page's layers are untouched");
    }
    await first.textLayer.render({ scale: 2 });
    assert.equal(first.textLayer.calls, 2);
    assert.equal(frames.length, 1, "a layer's next render waits for nothing");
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
