// The first page a window draws reaches the screen before the viewer builds
// that page's text and annotation layers.
//
// Right after a page's canvas is drawn the viewer builds its text layer (and
// then looks for web addresses in the text to make them links) and its
// annotation layer, on the page's main thread. For the first page of a
// window that work is the slowest it will be: the first search for links
// builds its tables and compiles its patterns, some 70 ms, and the layers'
// code runs for the first time. Done before the page's first frame, it kept
// the page off the screen. So the first page drawn starts both layers one
// frame later, once it has been painted; every later page, and the layers
// themselves, are as before.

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

// Holds back, once, the start of the text and annotation layers of the
// first page `bus` reports drawn until `nextFrame()` resolves.
export function paintFirstPageBeforeLayers(bus, nextFrame = afterNextFrame) {
  const onRendered = ({ source }) => {
    const layers = [source?.textLayer, source?.annotationLayer].filter(
      (layer) => typeof layer?.render === "function",
    );
    if (layers.length === 0) {
      return;
    }
    bus.off("pagerendered", onRendered);
    const painted = nextFrame();
    for (const layer of layers) {
      const render = layer.render;
      layer.render = async function (...args) {
        layer.render = render;
        await painted;
        return render.apply(this, args);
      };
    }
  };
  bus.on("pagerendered", onRendered);
}
