// Listeners tied to a combined abort signal go away when it aborts, even
// after the web view has collected garbage in between. The web view's own
// `AbortSignal.any` loses them (a frame of the page, which our page script
// never touches, shows that); the page's replacement keeps every one.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { App } from "../lib/app.mjs";

describe("combined abort signals", () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
  });

  it(
    "remove their listeners when aborted after a garbage collection",
    { timeout: 120000 },
    async (t) => {
      const { value } = await app.evalPromise(`
      const frame = document.createElement("iframe");
      document.body.append(frame);
      // Listeners still called after their signal aborted.
      const leftOver = async (realm) => {
        const target = new realm.EventTarget();
        const controllers = [];
        let calls = 0;
        for (let i = 0; i < 500; i++) {
          const controller = new realm.AbortController();
          controllers.push(controller);
          const signal = realm.AbortSignal.any([controller.signal]);
          target.addEventListener("ping", () => calls++, { signal });
        }
        // Enough garbage, over long enough, for full collections.
        for (let round = 0; round < 60; round++) {
          let junk = [];
          for (let i = 0; i < 200000; i++) {
            junk.push({ i, s: "x" + i });
          }
          junk = null;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        controllers.forEach((controller) => controller.abort());
        target.dispatchEvent(new realm.Event("ping"));
        return calls;
      };
      const page = await leftOver(window);
      const webView = await leftOver(frame.contentWindow);
      frame.remove();
      return { page, webView };`);
      assert.equal(value.page, 0, "the page's combined signals removed every listener");
      // Without a collection the check above proves nothing; a web view that
      // no longer loses them makes the replacement unneeded.
      t.diagnostic(`the web view's own AbortSignal.any left ${value.webView} of 500 listeners`);
    },
  );
});
