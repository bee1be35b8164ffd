// Combined abort signals that live as long as they are needed.
//
// pdf.js ties many of its event listeners to a signal made by
// `AbortSignal.any([a, b])`: aborting either source removes the listener. The
// web view keeps such a combined signal from garbage collection only while it
// has an "abort" event listener of its own; a listener added with
// `{ signal }` does not count. Once nothing else refers to the combined
// signal, a collection takes it away, and with it the step that would have
// removed the listener, which then stays for good.
//
// The highlight tool is where a user meets it. A drag on the text layer adds
// window listeners that the drag's end removes by aborting its controller;
// after a collection in between they stay. The next drag is then swallowed
// (the stale capturing "pointerdown" listener stops it) and its release ends
// the old drag a second time, which throws, so nothing is highlighted. A
// collection comes when it comes, so a drag failed only now and then.
//
// Each combined signal therefore gets an empty "abort" listener, which keeps
// it alive for as long as one of its sources can still abort it, as the DOM
// standard asks. Once aborted it is collected as before.

const KEEP_ALIVE = () => {};

export function keepCombinedSignalsAlive(Signal = globalThis.AbortSignal) {
  const native = Signal?.any;
  if (typeof native !== "function" || native.quellinKeepsAlive) {
    return false;
  }
  const any = function any(signals) {
    const combined = native.call(this, signals);
    if (!combined.aborted) {
      combined.addEventListener("abort", KEEP_ALIVE, { once: true });
    }
    return combined;
  };
  any.quellinKeepsAlive = true;
  Object.defineProperty(Signal, "any", {
    value: any,
    writable: true,
    configurable: true,
    enumerable: false,
  });
  return true;
}
