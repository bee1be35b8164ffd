// The viewer's run-time translation, held back while the first document opens.
//
// The build fills every static label of the page in (tools/bake-labels.mjs).
// What the viewer still translates itself are the labels that carry values
// (the page count, the zoom percentages) and those it sets later. Its first
// translation fetches and parses its message file and walks the whole page,
// on the page's main thread, just when that thread hands a launch file's
// bytes and the engine's first answers over: page 1 came some 50 ms later for
// it. So the viewer's `translate` waits until a page has been drawn and has
// reached the screen (run right after the drawing, it held that page's first
// frame back by some 10 ms), or at most `HOLD_MS` after the viewer has
// initialised; then what it asked for runs, in order, and later calls go
// straight through.

import { afterNextFrame } from "./first-frame.js";

export const HOLD_MS = 1000;

export function createTranslationHold({ setTimer = setTimeout } = {}) {
  let open = false;
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const hold = {
    get released() {
      return open;
    },
    release() {
      if (!open) {
        open = true;
        release();
      }
    },
    releaseAfter(ms) {
      setTimer(() => hold.release(), ms);
    },
    // Makes `l10n.translate` wait for the release.
    wrap(l10n) {
      if (typeof l10n?.translate !== "function") {
        return l10n;
      }
      const translate = l10n.translate.bind(l10n);
      l10n.translate = (element) =>
        open ? translate(element) : released.then(() => translate(element));
      return l10n;
    },
  };
  return hold;
}

// Holds the translation of the localisation the viewer makes for itself
// (`externalServices.createL10n`, called while it initialises); without that
// hook there is nothing to hold.
export function holdViewerTranslation(app, hold) {
  const services = app?.externalServices;
  if (typeof services?.createL10n !== "function") {
    hold.release();
    return;
  }
  const create = services.createL10n.bind(services);
  services.createL10n = async (...args) => hold.wrap(await create(...args));
}

// Lets the translation run once a page has been drawn and painted (the frame
// after it, `nextFrame()`), or after `HOLD_MS`.
export function releaseTranslationOnFirstPage(app, hold, nextFrame = afterNextFrame) {
  const release = () => nextFrame().then(() => hold.release());
  app.eventBus?.on("pagerendered", release, { once: true });
  hold.releaseAfter(HOLD_MS);
}
