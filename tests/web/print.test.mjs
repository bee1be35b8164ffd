// Printing on paper of the document's size: the viewer's page rule reaches the
// host before pdf.js calls window.print(), with a fake viewer and host.
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";

import { setHostForTests } from "../../src/web/quellin/host.js";
import { installPrintPageSize } from "../../src/web/quellin/print.js";
import { deferred } from "./fakes.mjs";

const RULE = "@page { size: 595pt 420pt;}";

// A viewer whose `beforeprint` creates a print service as pdf.js does, with
// the page rule and a performPrint that logs.
function fakeViewer({ printable = true } = {}) {
  const listeners = [];
  const app = {
    log: [],
    printService: null,
    eventBus: { on: (name, fn) => listeners.push([name, fn]) },
    // pdf.js's window.print(): beforeprint, then the pages, then the print.
    async print() {
      if (printable) {
        app.printService = {
          pageStyleSheet: { textContent: RULE },
          async performPrint() {
            app.log.push(["print", this === app.printService]);
          },
        };
      }
      for (const [name, fn] of listeners) {
        if (name === "beforeprint") {
          fn();
        }
      }
      return app.printService?.performPrint();
    },
  };
  return app;
}

function fakeBridge(answer) {
  const bridge = {
    calls: [],
    call(command, payload) {
      bridge.calls.push([command, payload]);
      return answer(command, payload);
    },
  };
  return bridge;
}

describe("print paper", () => {
  afterEach(() => setHostForTests(null));

  it("holds the print until the host has the document's page rule", async () => {
    const answer = deferred();
    const bridge = fakeBridge(() => answer.promise);
    setHostForTests(bridge);
    const app = fakeViewer();
    installPrintPageSize(app);
    const printing = app.print();
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.deepEqual(bridge.calls, [["bridge/print_page_size", { rule: RULE }]]);
    assert.deepEqual(app.log, [], "no print before the host answered");
    answer.resolve(null);
    await printing;
    assert.deepEqual(app.log, [["print", true]]);
  });

  it("prints on the dialog's paper when the host refuses the rule", async () => {
    setHostForTests(fakeBridge(() => Promise.reject(new Error("no page size"))));
    const app = fakeViewer();
    installPrintPageSize(app);
    const warn = console.warn;
    console.warn = () => {};
    try {
      await app.print();
    } finally {
      console.warn = warn;
    }
    assert.deepEqual(app.log, [["print", true]]);
  });

  it("tells the host nothing when the viewer is not printing", async () => {
    const bridge = fakeBridge(() => Promise.resolve(null));
    setHostForTests(bridge);
    const app = fakeViewer({ printable: false });
    installPrintPageSize(app);
    await app.print();
    assert.deepEqual(bridge.calls, []);
  });
});
