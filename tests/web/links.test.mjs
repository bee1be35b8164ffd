// Anchor clicks: what goes to the system browser and what stays in the page,
// with a fake bridge and fake DOM events.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it, mock } from "node:test";

import { fakeModules } from "./lib/fake-modules.mjs";

const PAGE = "quellin://localhost/web/viewer.html";
globalThis.window ??= globalThis;

const listeners = [];
globalThis.document = {
  addEventListener: (type, fn, capture) => listeners.push({ type, fn, capture }),
};

const fakes = await import("./lib/save-fakes.mjs");
fakeModules(new URL("./lib/save-fakes.mjs", import.meta.url), fakes.FAKED);
const { calls, state } = fakes;
const { installLinkInterceptors, interceptExternalAnchor, openExternal } =
  await import("../../src/web/quellin/links.js");

const opened = () => calls.filter((c) => c[0] === "openInBrowser").map((c) => c[1]);

beforeEach(() => fakes.resetFakes());
afterEach(() => mock.restoreAll());

// A click whose target sits inside an anchor with `href` (or no anchor when
// href is undefined).
function click(href, { button = 0, target } = {}) {
  const anchor =
    href === undefined ? null : { getAttribute: (name) => (name === "href" ? href : null) };
  const ev = {
    button,
    target: target ?? { closest: (selector) => (selector === "a[href]" ? anchor : null) },
    prevented: false,
    stopped: false,
    preventDefault() {
      this.prevented = true;
    },
    stopImmediatePropagation() {
      this.stopped = true;
    },
  };
  return ev;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("anchor clicks", () => {
  const cases = [
    ["https://example.com/a?b=1#c", "https://example.com/a?b=1#c"],
    ["http://example.com", "http://example.com/"],
    ["mailto:ann@example.com", "mailto:ann@example.com"],
    ["//example.org/x", "quellin://example.org/x"],
    ["quellin://elsewhere/web/viewer.html", "quellin://elsewhere/web/viewer.html"],
    ["file:///etc/passwd", "file:///etc/passwd"],
  ];
  for (const [href, url] of cases) {
    it(`sends ${href} to the browser and stops the page from acting on it`, async () => {
      const ev = click(href);
      interceptExternalAnchor(ev, PAGE);
      await settle();
      assert.deepEqual(opened(), [url]);
      assert.equal(ev.prevented, true);
      assert.equal(ev.stopped, true);
    });
  }

  const inside = [
    ["#page=2", "a page link"],
    ["#", "a handler link"],
    ["viewer.html#nameddest=chap1", "a relative link"],
    ["quellin://localhost/LICENSE.pdfjs.txt", "the application's own file"],
    ["blob:quellin://localhost/6c1f8a4e", "a blob the page made"],
    ["http://exa mple.com", "an address that is no URL"],
    [undefined, "no anchor"],
  ];
  for (const [href, what] of inside) {
    it(`leaves ${what} to the page`, async () => {
      const ev = click(href);
      interceptExternalAnchor(ev, PAGE);
      await settle();
      assert.deepEqual(opened(), []);
      assert.equal(ev.prevented, false);
      assert.equal(ev.stopped, false);
    });
  }

  it("ignores targets that cannot be searched, such as text nodes", () => {
    const ev = click("https://example.com", { target: { nodeType: 3 } });
    interceptExternalAnchor(ev, PAGE);
    assert.equal(ev.prevented, false);
  });

  it("listens in the capture phase, to clicks and to the middle button only", async () => {
    installLinkInterceptors();
    const byType = Object.fromEntries(listeners.map((l) => [l.type, l]));
    assert.equal(byType.click.capture, true);
    assert.equal(byType.auxclick.capture, true);
    const originalLocation = globalThis.location;
    globalThis.location = { href: PAGE };
    try {
      for (const [button, taken] of [
        [1, true],
        [2, false],
      ]) {
        const ev = click("https://example.com/aux", { button });
        byType.auxclick.fn(ev);
        assert.equal(ev.prevented, taken, `button ${button}`);
      }
      byType.click.fn(click("https://example.com/left"));
      await settle();
      assert.deepEqual(opened(), ["https://example.com/aux", "https://example.com/left"]);
    } finally {
      globalThis.location = originalLocation;
    }
  });
});

describe("openExternal", () => {
  it("reports a refused address in a dialog naming it, and never fails", async () => {
    const errors = mock.method(console, "error", () => {});
    state.refuseUrl = (url) => url.startsWith("ftp:");
    await openExternal("ftp://example.com/file.txt");
    assert.deepEqual(calls.slice(1), [
      [
        "messageDialog",
        "Couldn't open your browser for:\nftp://example.com/file.txt",
        { title: "Quellin PDF", kind: "error" },
      ],
    ]);
    assert.deepEqual(errors.mock.calls[0].arguments, [
      "Quellin PDF: could not open",
      "ftp://example.com/file.txt",
      "Not allowed to open url ftp://example.com/file.txt",
    ]);

    state.refuseUrl = () => true;
    state.dialogError = new Error("no dialog either");
    await openExternal("https://example.com/");
    assert.equal(calls.at(-1)[0], "messageDialog");
  });
});
