// Comments in the real window: the comments sidebar lists every comment of the
// file (other authors' notes, highlights and replies) with author, date and
// text in page order, and a comment added to a new highlight is saved as a
// standard markup annotation with a popup, read back by mutool and qpdf.
// Screenshots are kept in $QUELLIN_SCREENSHOTS when it is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commentedPdf } from "../lib/fixtures.mjs";
import { qpdfCheck, qpdfStructure, run } from "../lib/pdf-tools.mjs";
import { App, tempDir, waitFor, xdotool } from "../lib/app.mjs";
import { markDocument, openFiles, waitLoaded } from "./lib/features.mjs";
import { drawHighlight } from "./lib/shell.mjs";

const SHOTS = process.env.QUELLIN_SCREENSHOTS || null;

// The markup annotations of the PDF format, the kinds that can carry a comment.
const MARKUP = new Set(
  "Text FreeText Line Square Circle Polygon PolyLine Highlight Underline Squiggly StrikeOut Stamp Caret Ink FileAttachment Sound Redact"
    .split(" ")
    .map((name) => `/${name}`),
);

// The file's markup annotations with text, read with qpdf: [{page, subtype, author, text}].
function fileComments(file) {
  const pdf = qpdfStructure(file);
  const text = (value) => (typeof value === "string" ? value.replace(/^u:/, "") : "");
  const out = [];
  pdf.pages.forEach((pageRef, index) => {
    for (const ref of pdf.get(pdf.get(pageRef)["/Annots"]) ?? []) {
      const annot = pdf.get(ref);
      if (MARKUP.has(annot["/Subtype"]) && text(annot["/Contents"]).trim()) {
        out.push({
          page: index + 1,
          subtype: annot["/Subtype"],
          author: text(annot["/T"]),
          text: text(annot["/Contents"]),
          modified: text(annot["/M"]),
          popup: annot["/Popup"] ? pdf.get(annot["/Popup"]) : null,
        });
      }
    }
  });
  return out;
}

// The system's full name of the user running the tests, or the login name.
function userName() {
  const login = os.userInfo().username;
  const entry = execFileSync("getent", ["passwd", login], { encoding: "utf8" }).trim();
  const full = (entry.split(":")[4] ?? "").split(",")[0].trim();
  return full && full !== "Unknown" ? full : login;
}

describe("comments", () => {
  let app;
  let dir;

  before(async () => {
    dir = tempDir();
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // Opens the comments sidebar (pdf.js's comment tool) and waits for the list.
  async function openSidebar() {
    await waitFor(
      () => app.exec(`return document.getElementById("editorCommentButton")?.disabled === false`),
      { timeout: 60000, what: "the comment tool to be enabled" },
    );
    await app.exec(`const b = document.getElementById("editorCommentButton");
      if (!b.classList.contains("toggled")) { b.click(); }
      return true`);
    return waitFor(
      async () => {
        const list = await listed();
        return list.rows.length > 0 ? list : null;
      },
      { timeout: 30000, what: "the comments list" },
    );
  }

  const closeSidebar = () =>
    app.exec(`const b = document.getElementById("editorCommentButton");
      if (b.classList.contains("toggled")) { b.click(); } return true`);

  const listed = () =>
    app.exec(`const sidebar = document.getElementById("editorCommentsSidebar");
      const rows = [...document.querySelectorAll("#qnCommentsList .qn-comment-button")].map((b) => ({
        author: b.querySelector(".qn-comment-author")?.textContent,
        page: b.querySelector(".qn-comment-page")?.textContent,
        date: b.querySelector(".qn-comment-date")?.dateTime ?? null,
        text: b.querySelector(".qn-comment-text")?.textContent,
      }));
      return { visible: Boolean(sidebar) && !sidebar.hidden, rows,
        count: document.getElementById("qnCommentsCount")?.textContent };`);

  it("lists another author's comments by page with author, date and text, and goes to one", async () => {
    const file = path.join(dir, "reviewed.pdf");
    fs.writeFileSync(file, commentedPdf());
    await openFiles(app, [file]);
    const list = await openSidebar();
    if (SHOTS) {
      await app.screenshot(path.join(SHOTS, "comments-sidebar.png"));
    }
    const expected = fileComments(file);
    assert.equal(expected.length, 3);
    assert.equal(list.visible, true);
    assert.equal(Number(list.count), expected.length, "the count is the file's comments");
    assert.deepEqual(list.rows, [
      {
        author: "Alice Example",
        page: "Page 1",
        date: "2024-01-02T03:04:05.000Z",
        text: "Please check the totals",
      },
      {
        author: "Bob Reviewer",
        page: "Page 2",
        date: "2024-02-03T04:05:06.000Z",
        text: "Typo in the heading",
      },
      {
        author: "Alice Example",
        page: "Page 2",
        date: "2024-02-04T05:06:07.000Z",
        text: "Fixed in the next draft",
      },
    ]);

    // Choosing the second comment shows page 2.
    await app.exec(
      `document.querySelectorAll("#qnCommentsList .qn-comment-button")[1].click(); return true`,
    );
    await waitFor(() => app.exec(`return PDFViewerApplication.page === 2`), {
      what: "page 2 to be shown",
    });
    await closeSidebar();
  });

  it("a comment added to a highlight is saved with author, date, text and popup", async () => {
    const file = path.join(dir, "mine.pdf");
    fs.writeFileSync(file, commentedPdf());
    await openFiles(app, [file]);
    await app.exec(`PDFViewerApplication.page = 1; return true`);
    await drawHighlight(app);
    // The new highlight is selected; its toolbar offers a comment.
    const opened = await waitFor(
      () =>
        app.exec(`const b = document.querySelector(".editToolbar button.comment, .editToolbar .commentButton");
          if (b) { b.click(); return true; } return false;`),
      { what: "the highlight's comment button" },
    );
    assert.ok(opened);
    await waitFor(
      () => app.exec(`return document.getElementById("commentManagerDialog")?.open === true`),
      {
        what: "the comment dialog",
      },
    );
    await app.exec(`document.getElementById("commentManagerTextInput").focus(); return true`);
    xdotool("type", "--delay", "30", "Needs a source");
    await waitFor(
      () =>
        app.exec(`return document.getElementById("commentManagerTextInput").value === "Needs a source" &&
          document.getElementById("commentManagerSaveButton").disabled === false`),
      { what: "the typed comment" },
    );
    if (SHOTS) {
      await app.screenshot(path.join(SHOTS, "comments-dialog.png"));
    }
    await app.exec(`document.getElementById("commentManagerSaveButton").click(); return true`);

    const me = userName();
    const list = await openSidebar();
    await waitFor(
      async () => ((await listed()).rows.some((r) => r.text === "Needs a source") ? true : null),
      { what: "the new comment in the list" },
    ).catch(async (err) => {
      if (SHOTS) {
        await app.screenshot(path.join(SHOTS, "comments-missing.png"));
      }
      throw err;
    });
    const rows = (await listed()).rows;
    assert.deepEqual(
      rows.find((r) => r.text === "Needs a source"),
      { ...rows.find((r) => r.text === "Needs a source"), author: me, page: "Page 1" },
    );
    assert.ok(list.rows.length >= 3);
    if (SHOTS) {
      await app.screenshot(path.join(SHOTS, "comments-new.png"));
    }

    // Leave the comment tool and save over the file.
    await closeSidebar();
    await markDocument(app, "edited");
    await app.exec(`document.activeElement?.blur(); return true`);
    app.key(app.windowId, "ctrl+s");
    await waitLoaded(app, file, { timeout: 60000 });

    qpdfCheck(file);
    const saved = fileComments(file);
    const mine = saved.find((c) => c.text === "Needs a source");
    assert.ok(mine, "the new comment is in the file");
    assert.equal(mine.author, me);
    assert.equal(mine.page, 1);
    assert.match(mine.modified, /^D:\d{14}/);
    assert.ok(mine.popup, "it has a popup");
    assert.equal(mine.popup["/Subtype"], "/Popup");
    // The other authors' comments are untouched.
    assert.deepEqual(
      saved.filter((c) => c !== mine).map(({ author, text, modified }) => [author, text, modified]),
      [
        ["Alice Example", "Please check the totals", "D:20240102030405Z"],
        ["Bob Reviewer", "Typo in the heading", "D:20240203040506Z"],
        ["Alice Example", "Fixed in the next draft", "D:20240204050607Z"],
      ],
    );
    // mutool reads the same: author, text, date and the popup reference.
    const annots = run("mutool", ["show", file, "pages/1/Annots"]);
    const refs = [...annots.matchAll(/(\d+) 0 R/g)].map((m) => m[1]);
    const shown = refs.map((ref) => run("mutool", ["show", file, ref])).join("\n");
    assert.match(shown, new RegExp(`/T \\(${me}\\)`));
    assert.match(shown, /\/Contents \(Needs a source\)/);
    assert.match(shown, /\/M \(D:\d{14}/);
    assert.match(shown, /\/Popup \d+ 0 R/);

    // Read back, the list shows it as a comment of the file.
    await openSidebar();
    const after = await waitFor(
      async () => {
        const l = await listed();
        return Number(l.count) === saved.length ? l : null;
      },
      { what: `the list of the saved file's ${saved.length} comments` },
    );
    assert.ok(after.rows.some((r) => r.text === "Needs a source" && r.author === me));
  });
});
