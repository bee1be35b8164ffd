// Links in a PDF in the real app: web links reach the desktop's default
// handler (a recording handler in a private XDG data folder), other schemes
// show the error dialog, and links within the document never leave the page.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { FTP_LINK, WEB_LINK, linkedPdf } from "./lib/documents.mjs";
import { App, VIEWER_URL, tempDir, tryXdotool, waitFor } from "../lib/app.mjs";
import { dialogsAsked, shellState, spyOnDialogs } from "./lib/shell.mjs";
import { simplePdf } from "../lib/fixtures.mjs";
import { linkRecorder } from "./lib/desktop.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

describe("links in a PDF", () => {
  let app;
  let dir;
  let recorder;

  const recorded = () => recorder.opened();

  // The link anchor pdf.js made for an address, by its href.
  async function linkAnchor(href) {
    return waitFor(
      async () => {
        const found = await app.client.findElements(
          "css selector",
          `.annotationLayer a[href="${href}"]`,
        );
        return found.length ? found[0][ELEMENT] : null;
      },
      { what: `the link to ${href}` },
    );
  }

  // Clicks an element with the given mouse button (0 left, 1 middle).
  async function clickWith(elementId, button) {
    await app.client.performActions([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: elementId }, x: 0, y: 0 },
          { type: "pointerDown", button },
          { type: "pointerUp", button },
        ],
      },
    ]);
    await app.client.releaseActions();
  }

  const viewState = () =>
    app.exec(`return { page: PDFViewerApplication.page, url: location.href,
      loaded: Boolean(PDFViewerApplication.pdfDocument), title: document.title }`);

  before(async () => {
    dir = tempDir("quellin-links-");
    recorder = linkRecorder(dir, ["https", "http", "ftp"]);
    const file = path.join(dir, "links.pdf");
    fs.writeFileSync(file, linkedPdf());
    // A second tab, so the test sees that the window keeps its tabs.
    const other = path.join(dir, "other.pdf");
    fs.writeFileSync(other, simplePdf(1));
    app = await App.start({
      args: [other, file],
      env: recorder.env,
    });
    await waitFor(() => app.exec(`return PDFViewerApplication.pdfViewer.pagesCount === 2`), {
      what: "the document",
    });
    await spyOnDialogs(app);
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(
    "hands a web link to the default handler on a click and on a middle click, and keeps the page",
    { timeout: 60000 },
    async () => {
      const before = await viewState();
      const anchor = await linkAnchor(WEB_LINK);
      await clickWith(anchor, 0);
      await waitFor(() => recorded().length === 1, { what: "the click in the recording handler" });
      await clickWith(anchor, 1);
      await waitFor(() => recorded().length === 2, {
        what: "the middle click in the recording handler",
      });
      assert.deepEqual(recorded(), [WEB_LINK, WEB_LINK]);

      assert.deepEqual(await viewState(), before, "the page stays where it was");
      const shell = await shellState(app);
      assert.deepEqual([shell.tabs, shell.active], [["other.pdf", "links.pdf"], "links.pdf"]);
      assert.equal(await app.client.getUrl(), VIEWER_URL);
      assert.equal((await app.client.getWindowHandles()).length, 1, "no second window");
    },
  );

  it(
    "shows the error dialog naming an ftp address and opens nothing",
    { timeout: 60000 },
    async () => {
      const count = recorded().length;
      await clickWith(await linkAnchor(FTP_LINK), 0);
      const dialog = await app.waitForDialog("Quellin PDF");
      await waitFor(() => app.output.includes(`Quellin PDF: could not open ${FTP_LINK}`), {
        what: "the console line naming the address",
      });
      const asked = (await dialogsAsked(app)).at(-1);
      assert.deepEqual(asked, {
        kind: "messageDialog",
        text: `Couldn't open your browser for:\n${FTP_LINK}`,
        options: { title: "Quellin PDF", kind: "error" },
      });
      app.key(dialog, "Return");
      await waitFor(
        () =>
          !tryXdotool("search", "--onlyvisible", "--pid", String(app.pid))
            .split("\n")
            .includes(dialog),
        {
          what: "the dialog to close",
        },
      );
      await sleep(300);
      assert.equal(recorded().length, count, "nothing reached the handler");
      assert.equal(await app.client.getUrl(), VIEWER_URL);
    },
  );

  it(
    "moves within the document for page links and outline entries, never to the browser",
    { timeout: 60000 },
    async () => {
      const count = recorded().length;
      const pageLink = await waitFor(
        async () => {
          const found = await app.client.findElements(
            "css selector",
            '.annotationLayer a[href^="#"]',
          );
          return found.length ? found[0][ELEMENT] : null;
        },
        { what: "the link to page 2" },
      );
      await clickWith(pageLink, 0);
      await waitFor(async () => (await viewState()).page === 2, { what: "page 2" });

      await app.exec(`PDFViewerApplication.viewsManager?.switchView?.(2, true); return true`);
      const entry = await waitFor(
        async () => {
          const found = await app.client.findElements(
            "css selector",
            "#outlinesView .treeItem > a",
          );
          return found.length === 2 ? found[0][ELEMENT] : null;
        },
        { what: "the outline entries" },
      );
      await app.client.elementClick(entry);
      await waitFor(async () => (await viewState()).page === 1, {
        what: "page 1 from the outline",
      });
      await sleep(300);
      assert.equal(recorded().length, count, "nothing reached the handler");
      assert.equal(await app.client.getUrl(), VIEWER_URL);
    },
  );
});
