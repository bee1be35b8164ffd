import assert from "node:assert/strict";
import { it } from "node:test";
import { releasePagesOnClose } from "../../src/web/quellin/page-release.js";

it("resets every page view of a document as it goes, past one that fails", () => {
  const handlers = new Map();
  const destroyed = [];
  const views = [0, 1, 2].map((i) => ({
    destroy() {
      if (i === 1) {
        throw new Error("half built");
      }
      destroyed.push(i);
    },
  }));
  const app = {
    eventBus: { on: (name, fn) => handlers.set(name, fn) },
    pdfViewer: { pagesCount: views.length, getPageView: (i) => views[i] },
  };
  releasePagesOnClose(app);
  assert.deepEqual(destroyed, [], "nothing before the document goes");
  const logged = [];
  const error = console.error;
  console.error = (...args) => logged.push(args);
  try {
    handlers.get("pagesdestroy")();
  } finally {
    console.error = error;
  }
  assert.deepEqual(destroyed, [0, 2]);
  assert.equal(logged.length, 1);
});
