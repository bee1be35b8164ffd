// The first page a window draws reaches the screen before the viewer's
// one-time set-up for finding links in a page's text.
//
// Once a page's text layer is built, the viewer looks for web addresses in
// the text to make them links. The first search in a window first builds its
// tables and compiles its patterns, some 70 ms of the page's main thread,
// and it runs right after the first page is drawn, so that page reached the
// screen only after it. The first text layer drawn therefore reports itself
// done one frame later, after that page has been painted; every later one,
// and the links themselves, are as before.

// Resolves once a frame has been painted, or after `timeoutMs` when no frame
// comes (a hidden window draws none).
export function afterNextFrame(win = globalThis, timeoutMs = 100) {
  return new Promise((resolve) => {
    const timer = win.setTimeout(resolve, timeoutMs);
    win.requestAnimationFrame(() =>
      win.setTimeout(() => {
        win.clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

// Defers the end of the first text layer rendered after `bus` reports a
// drawn page, once.
export function paintFirstPageBeforeLinks(bus, nextFrame = afterNextFrame) {
  const onRendered = ({ source }) => {
    const layer = source?.textLayer;
    if (!layer || typeof layer.render !== "function") {
      return;
    }
    bus.off("pagerendered", onRendered);
    const render = layer.render;
    layer.render = async function (...args) {
      layer.render = render;
      const result = await render.apply(this, args);
      await nextFrame();
      return result;
    };
  };
  bus.on("pagerendered", onRendered);
}
