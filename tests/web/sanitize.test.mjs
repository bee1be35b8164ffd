import assert from "node:assert/strict";
import test, { beforeEach } from "node:test";

import { installDom } from "./lib/fake-dom.mjs";
import { fakeModules } from "./lib/fake-modules.mjs";
import { FAKED, calls, makeDocument, makeViewer, resetFakes, state } from "./lib/feature-fakes.mjs";

fakeModules(new URL("./lib/feature-fakes.mjs", import.meta.url), FAKED);
installDom();
const { sanitizeActiveTab } = await import("../../src/web/quellin/sanitize.js");

let saved;
beforeEach(() => {
  resetFakes();
  saved = [];
  state.saveFile = async (data, name) => {
    saved.push([data, name]);
    calls.push(["quellinSaveFile"]);
    return true;
  };
});

function withDocument(extract) {
  state.tabs = [{ id: 1, path: "/tmp/report.PDF" }];
  state.activeTabId = 1;
  const doc = makeDocument();
  doc.extractPages = async (...args) => {
    calls.push(["extractPages", ...args]);
    return extract();
  };
  state.viewer = makeViewer(doc);
}

test("rebuilds with the sanitize option and proposes a name beside the source", async () => {
  const bytes = new Uint8Array([37, 80, 68, 70]);
  withDocument(() => bytes);
  await sanitizeActiveTab();
  assert.deepEqual(calls, [
    ["extractPages", [{ document: null }], { sanitize: true, copy: true }],
    ["presetSaveDialog", "/tmp/report-sanitized.pdf"],
    ["quellinSaveFile"],
  ]);
  assert.deepEqual(saved, [[bytes, "sanitized.pdf"]]);
});

test("failures: one console line and one error dialog", async (t) => {
  const errors = t.mock.method(console, "error", () => {});
  for (const [extract, message] of [
    [() => null, "Couldn't sanitize the PDF.\n\nThe document could not be rewritten."],
    [
      () => {
        throw new Error("Transport destroyed");
      },
      "Couldn't sanitize the PDF.\n\nTransport destroyed",
    ],
    [
      () => {
        throw "plain";
      },
      "Couldn't sanitize the PDF.\n\nplain",
    ],
  ]) {
    resetFakes();
    errors.mock.resetCalls();
    withDocument(extract);
    await sanitizeActiveTab();
    assert.deepEqual(calls.slice(1), [
      ["messageDialog", message, { title: "Quellin PDF", kind: "error" }],
    ]);
    assert.equal(errors.mock.calls[0].arguments[0], "Quellin PDF: sanitize failed");
  }
});

test("without a tab or a document nothing happens", async () => {
  await sanitizeActiveTab();
  state.tabs = [{ id: 1, path: "/a.pdf" }];
  state.activeTabId = 1;
  state.viewer = makeViewer(null);
  await sanitizeActiveTab();
  assert.deepEqual(calls, []);
});
