import assert from "node:assert/strict";
import test from "node:test";

import {
  HOLD_MS,
  createTranslationHold,
  holdViewerTranslation,
  releaseTranslationOnFirstPage,
} from "../../src/web/quellin/translation-hold.js";

const flush = () => new Promise((resolve) => setImmediate(resolve));

// A viewer whose localisation records what it was asked to translate.
function fakeViewer() {
  const done = [];
  const listeners = new Map();
  const app = {
    externalServices: {
      async createL10n() {
        return {
          translate: async (element) => done.push(element),
          get: async (id) => id,
        };
      },
    },
    eventBus: {
      on: (name, fn) => listeners.set(name, fn),
      dispatch: (name) => listeners.get(name)?.(),
    },
  };
  return { app, done };
}

test("the viewer's translations wait for its first drawn page, in order, then go straight through", async () => {
  const timers = [];
  const hold = createTranslationHold({ setTimer: (fn, ms) => timers.push([fn, ms]) });
  const { app, done } = fakeViewer();
  holdViewerTranslation(app, hold);
  const l10n = await app.externalServices.createL10n();
  let paint;
  releaseTranslationOnFirstPage(app, hold, () => new Promise((resolve) => (paint = resolve)));
  assert.deepEqual(
    timers.map(([, ms]) => ms),
    [HOLD_MS],
  );

  l10n.translate("page");
  l10n.translate("dialog");
  assert.equal(await l10n.get("other"), "other", "lookups are not held");
  await flush();
  assert.deepEqual(done, []);

  app.eventBus.dispatch("pagerendered");
  await flush();
  assert.deepEqual(done, [], "the drawn page is painted first");
  paint();
  await flush();
  assert.deepEqual(done, ["page", "dialog"]);
  l10n.translate("later");
  assert.deepEqual(done, ["page", "dialog", "later"]);
});

test("without a drawn page the timer releases them; a viewer without the hook holds nothing", async () => {
  const timers = [];
  const hold = createTranslationHold({ setTimer: (fn) => timers.push(fn) });
  const { app, done } = fakeViewer();
  holdViewerTranslation(app, hold);
  const l10n = await app.externalServices.createL10n();
  releaseTranslationOnFirstPage(app, hold);
  l10n.translate("page");
  timers.forEach((fn) => fn());
  await flush();
  assert.deepEqual(done, ["page"]);

  const bare = createTranslationHold({ setTimer: () => {} });
  holdViewerTranslation({}, bare);
  assert.equal(bare.released, true);
});
