// What a screen reader finds in the running app: its accessibility tree, read
// over AT-SPI on an accessibility bus of the test session's own.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, tempDir, tryXdotool, waitFor } from "../lib/app.mjs";
import { TAGGED_TEXTS, simplePdf, taggedPdf } from "../lib/fixtures.mjs";
import { A11Y_ENV, startAccessibilityBus, subtree, waitForTree } from "./lib/atspi.mjs";
import { waitForRendered, withTabs } from "./lib/shell.mjs";

// The page script, shipped as one module; its parts are namespaces of it.
const PAGE = "quellin://localhost/web/quellin.js";

const has = (node, state) => node.states.includes(state);
const named = (role, name) => (node) => node.role === role && node.name === name;

async function run(app, body) {
  const r = await app.evalPromise(body);
  if (r.error) {
    throw new Error(r.error);
  }
  return r.value;
}

describe("the accessibility tree", () => {
  let app;
  let stopBus;
  let dir;

  before(async () => {
    dir = tempDir("quellin-a11y-");
    fs.writeFileSync(path.join(dir, "report.pdf"), simplePdf(2));
    fs.writeFileSync(path.join(dir, "tagged.pdf"), taggedPdf());
    stopBus = await startAccessibilityBus();
    app = await App.start({
      env: A11Y_ENV,
      args: [path.join(dir, "report.pdf"), path.join(dir, "tagged.pdf")],
    });
    await waitForRendered(app, "tagged.pdf", { timeout: 60000 });
  });
  after(async () => {
    await app?.quit();
    await stopBus?.();
  });

  it(
    "shows the tab strip as a tab list: the active tab selected, unsaved changes in the name",
    { timeout: 120000 },
    async () => {
      await withTabs(app, `t.tabs[0].bookmarksDirty = true; t.updateChrome(); return true;`);
      const tabs = await waitForTree(
        app.pid,
        (nodes) => {
          const list = subtree(nodes, named("page tab list", "Open documents"));
          const found = list?.filter((n) => n.role === "page tab");
          return found?.length === 2 && found[0].name.includes("unsaved") ? list : null;
        },
        { what: "the tab list" },
      );
      const pageTabs = tabs.filter((n) => n.role === "page tab");
      assert.deepEqual(
        pageTabs.map((n) => [n.name, has(n, "selected")]),
        [
          ["report.pdf, unsaved changes", false],
          ["tagged.pdf", true],
        ],
      );
      assert.ok(pageTabs.every((n) => has(n, "focusable")));
      // The close buttons and the open button are buttons of their own.
      assert.deepEqual(
        tabs.filter((n) => n.role === "push button").map((n) => n.name),
        ["Close report.pdf", "Close tagged.pdf", "Open PDF"],
      );
      await withTabs(app, `t.tabs[0].bookmarksDirty = false; t.updateChrome(); return true;`);
    },
  );

  it(
    "shows the menu bar's menus with their items, the Tools radio groups checked",
    { timeout: 180000 },
    async () => {
      const expected = {
        File: [
          "Open…",
          "Open Recent",
          "Save",
          "Save As…",
          "Sanitize Document…",
          "Print…",
          "Close Tab",
          "Exit",
        ],
        About: [
          "About Quellin PDF",
          "Special Thanks",
          "Version 1.4.1",
          "Check for Updates…",
          "License Information",
        ],
      };
      for (const name of ["File", "Tools", "About"]) {
        await app.exec(`document.getElementById("qnMenu${name}").click(); return true;`);
        const bar = await waitForTree(
          app.pid,
          (nodes) => {
            const found = subtree(nodes, named("menu bar", "Menu bar"));
            return found?.some(named("menu", name)) ? found : null;
          },
          { what: `the ${name} menu` },
        );
        assert.deepEqual(
          bar
            .filter((n) => n.role === "menu item" && n.depth === bar[0].depth + 1)
            .map((n) => n.name),
          ["File", "Tools", "About"],
        );
        const button = bar.find(named("menu item", name));
        assert.ok(has(button, "expanded") && has(button, "has-popup"), name);
        const menu = subtree(bar, named("menu", name));
        const items = menu.filter((n) => /menu item/.test(n.role));
        if (name === "Tools") {
          const radios = items.filter((n) => n.role === "radio menu item");
          assert.equal(items.length, 16);
          assert.equal(radios.length, 9);
          assert.ok(
            items.some((n) => n.name === "Dark Pages"),
            "Dark Pages",
          );
          assert.deepEqual(
            radios.filter((n) => has(n, "checked")).map((n) => n.name),
            ["Text Selection Tool", "Vertical Scrolling", "No Spreads"],
          );
        } else {
          // The File menu also lists the recent documents, newest first: the
          // two this session opened.
          const names = items.map((n) => n.name);
          assert.deepEqual(
            names.filter((n) => !n.endsWith(".pdf")),
            expected[name],
          );
          if (name === "File") {
            assert.deepEqual(names.filter((n) => n.endsWith(".pdf")).sort(), [
              "report.pdf",
              "tagged.pdf",
            ]);
          }
        }
        if (name === "About") {
          assert.ok(!has(items[2], "enabled"), "the version row is not a command");
        }
        await app.exec(`document.getElementById("qnMenu${name}").click(); return true;`);
      }
    },
  );

  it("names each dialog by its title and shows its buttons", { timeout: 120000 }, async () => {
    const cases = [
      ["showAboutDialog", "About Quellin PDF", "Close"],
      ["showThanksDialog", "Special Thanks", "Close"],
      ["showLicenseDialog", "Licenses & attribution", "Close"],
    ];
    for (const [show, title, button] of cases) {
      await run(app, `(await import("${PAGE}")).dialogs.${show}(); return true;`);
      const dialog = await waitForTree(app.pid, (nodes) => subtree(nodes, named("dialog", title)), {
        what: `the ${title} dialog`,
      });
      assert.ok(
        dialog.some(named("push button", button)),
        `${title}: ${JSON.stringify(dialog.map((n) => [n.role, n.name]))}`,
      );
      await app.exec(`document.querySelector("dialog[open]").close(); return true;`);
    }
  });

  it("announces the toast's text through a polite live region", { timeout: 120000 }, async () => {
    await run(app, `(await import("${PAGE}")).save.showToast("Saved report.pdf"); return true;`);
    const toast = await waitForTree(
      app.pid,
      (nodes) => nodes.find((n) => n.attributes.id === "quellinToast" && n.text?.includes("Saved")),
      { what: "the toast's text" },
    );
    assert.equal(toast.text, "Saved report.pdf");
    assert.equal(toast.attributes.live, "polite");
    assert.equal(toast.attributes["xml-roles"], "status");
  });

  it(
    "keeps a tagged PDF's headings, and its text in reading order",
    { timeout: 120000 },
    async () => {
      const nodes = await waitForTree(
        app.pid,
        (tree) => (tree.filter((n) => n.role === "heading").length >= 2 ? tree : null),
        { what: "the document's headings" },
      );
      const headings = nodes.filter((n) => n.role === "heading");
      assert.deepEqual(
        headings.map((n) => [n.attributes.level, n.name]),
        [
          ["1", "Quarterly Report"],
          ["2", "Outlook"],
        ],
      );
      // The page's text, as a screen reader walks it.
      const page = subtree(nodes, (n) => n.role === "landmark" && /Page/.test(n.name));
      const text = page.map((n) => n.text ?? "").join("\n");
      const positions = TAGGED_TEXTS.map(([, line]) => text.indexOf(line));
      assert.ok(
        positions.every((p) => p >= 0),
        text,
      );
      assert.deepEqual(
        [...positions].sort((a, b) => a - b),
        positions,
      );
    },
  );

  it(
    "leaves native message dialogs their own names: an error is an alert named Error, with its text and button",
    { timeout: 120000 },
    async () => {
      await app.exec(
        `import("${PAGE}").then(({ messages: m }) => m.showMessage("Couldn't open x.pdf.\\n\\nbroken", "error")); return true;`,
      );
      const dialogId = await app.waitForDialog("Quellin PDF");
      try {
        const alert = await waitForTree(
          app.pid,
          (nodes) => subtree(nodes, named("alert", "Error")),
          { what: "the error dialog in the tree" },
        );
        assert.ok(alert.some((n) => n.role === "label" && /Couldn't open x\.pdf\./.test(n.name)));
        assert.ok(alert.some(named("push button", "OK")));
      } finally {
        app.key(dialogId, "Return");
        await waitFor(() => !tryXdotool("getwindowname", dialogId), {
          what: "the dialog to close",
        });
      }
    },
  );
});
