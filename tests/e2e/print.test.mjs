// Printing through the web view's print dialog, as a person would: Ctrl+P
// or File > Print…, choose "Print to File", press Print. WebDriver would
// swallow window.print(), so the app runs without it here and is driven with
// xdotool alone. The printed file is checked with poppler's tools.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { PdfBuilder } from "../lib/fixtures.mjs";
import {
  APP_BIN,
  BUILD_DIR,
  processAlive,
  tempDir,
  tryXdotool,
  waitFor,
  waitForNoInstance,
  xdotool,
} from "../lib/app.mjs";

const SHOTS = path.join(BUILD_DIR, "screenshots", "face");
const BRAND = ["#1800ad", "#10007a"];

// A document of `pages` pages of `width` x `height` pt, each with a red box
// and its number.
function samplePdf(pages, width, height) {
  const b = new PdfBuilder();
  const pagesNum = b.reserve();
  const font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids = [];
  for (let i = 0; i < pages; i++) {
    const content = b.add(
      PdfBuilder.stream(
        "",
        `0.85 0.1 0.1 rg 40 40 200 120 re f BT /F1 48 Tf 0 g 300 200 Td (Page ${i + 1}) Tj ET`,
      ),
    );
    kids.push(
      b.add(
        `<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 ${width} ${height}] ` +
          `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`,
      ),
    );
  }
  b.set(
    pagesNum,
    `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${pages} >>`,
  );
  return b.toBytes({ root: b.add(`<< /Type /Catalog /Pages ${pagesNum} 0 R >>`) });
}

// How many pixels of an image are near one of `colours`.
function countColour(png, colours) {
  const args = [png, "-alpha", "off", "-fuzz", "5%"];
  for (const c of colours) {
    args.push("-fill", "#ff00ff", "-opaque", c);
  }
  args.push("-fill", "black", "+opaque", "#ff00ff", "-format", "%[fx:mean*w*h]", "info:");
  return Number(execFileSync("convert", args, { encoding: "utf8" }));
}

describe("printing", () => {
  let dir;
  let proc;
  let win;
  const dialogs = () =>
    tryXdotool("search", "--onlyvisible", "--pid", String(proc.pid))
      .split("\n")
      .filter((w) => w && w !== win);

  before(async () => {
    await waitForNoInstance();
    dir = tempDir();
    const file = path.join(dir, "wide.pdf");
    // Landscape A5; the dialog's own paper would be A4 portrait.
    fs.writeFileSync(file, samplePdf(2, 595, 420));
    // "Print to File" writes output.pdf into the working directory.
    proc = spawn(APP_BIN, [file], { cwd: dir, stdio: "ignore" });
    win = await waitFor(
      () => tryXdotool("search", "--onlyvisible", "--pid", String(proc.pid)).split("\n")[0],
      {
        what: "the app window",
      },
    );
    await waitFor(() => /wide\.pdf/.test(tryXdotool("getwindowname", win)), {
      timeout: 20000,
      what: "the document",
    });
  });
  after(async () => {
    if (proc && processAlive(proc.pid)) {
      proc.kill("SIGKILL");
    }
  });

  // Starts printing with `start` until the print dialog shows. While the
  // document is still loading pdf.js ignores the request, and while its pages
  // are being set up it answers with an alert.
  async function openPrintDialog(start) {
    for (let attempt = 0; attempt < 8; attempt++) {
      await sleep(1000);
      start();
      let dialog;
      try {
        dialog = await waitFor(() => dialogs()[0], { timeout: 6000, what: "a dialog" });
      } catch {
        continue;
      }
      await sleep(800);
      if (/Print/.test(tryXdotool("getwindowname", dialog))) {
        return dialog;
      }
      xdotool("windowfocus", "--sync", dialog);
      xdotool("key", "Return");
      await waitFor(() => dialogs().length === 0, { what: "the alert to close" });
    }
    throw new Error("the print dialog never showed");
  }

  async function printToFile(dialog, name) {
    // The dialog lists "Print to File" first; selecting it shows the output
    // file (output.pdf in the working directory) and enables Print.
    xdotool("mousemove", "--window", dialog, "80", "86", "click", "1");
    await sleep(800);
    execFileSync("import", ["-window", dialog, path.join(SHOTS, `print-dialog-${name}.png`)]);
    const out = path.join(dir, "output.pdf");
    fs.rmSync(out, { force: true });
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "alt+p");
    await waitFor(() => dialogs().length === 0, {
      timeout: 30000,
      what: "the print dialog to close",
    });
    await waitFor(
      () => {
        try {
          return execFileSync("pdfinfo", [out], {
            encoding: "utf8",
            stdio: ["ignore", "pipe", "ignore"],
          });
        } catch {
          return null;
        }
      },
      { timeout: 60000, what: "the printed file" },
    );
    const printed = path.join(SHOTS, `printed-${name}.pdf`);
    fs.renameSync(out, printed);
    return printed;
  }

  function checkPrinted(printed, name) {
    const info = execFileSync("pdfinfo", [printed], { encoding: "utf8" });
    assert.match(info, /^Pages:\s+2$/m);
    const prefix = path.join(SHOTS, `printed-${name}`);
    execFileSync("pdftoppm", ["-png", "-r", "40", printed, prefix]);
    for (const page of [1, 2]) {
      const png = `${prefix}-${page}.png`;
      assert.ok(countColour(png, ["#d91a1a"]) > 500, `page ${page} shows the document`);
      assert.equal(
        countColour(png, BRAND),
        0,
        `page ${page} shows no header strip, tab or toolbar`,
      );
    }
    return info;
  }

  it("prints with Ctrl+P only the document's pages", async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    const dialog = await openPrintDialog(() => {
      xdotool("windowfocus", "--sync", win);
      xdotool("key", "--clearmodifiers", "ctrl+p");
    });
    const info = checkPrinted(await printToFile(dialog, "ctrl-p"), "ctrl-p");
    // On paper of the document's size, not the dialog's A4 portrait.
    assert.match(info, /^Page size:\s+595(\.\d+)? x 420(\.\d+)? pts/m);
  });

  it("prints from File > Print…", async () => {
    // A portrait document of another size, opened by a second launch as a
    // new tab.
    const tall = path.join(dir, "tall.pdf");
    fs.writeFileSync(tall, samplePdf(2, 612, 792));
    const second = spawn(APP_BIN, [tall], { cwd: dir, stdio: "ignore" });
    await waitFor(() => /tall\.pdf/.test(tryXdotool("getwindowname", win)), {
      timeout: 20000,
      what: "the second document",
    });
    await waitFor(() => second.exitCode !== null, { what: "the second launch to end" });
    const dialog = await openPrintDialog(() => {
      // F10 opens the File menu, P goes to its Print… row (the rows above it
      // vary with the recent documents listed), Return chooses it.
      tryXdotool("windowfocus", "--sync", win);
      xdotool("key", "F10");
      execFileSync("sleep", ["0.5"]);
      xdotool("key", "p");
      xdotool("key", "Return");
    });
    const info = checkPrinted(await printToFile(dialog, "file-menu"), "file-menu");
    // The portrait page at its own size, after a landscape print.
    assert.match(info, /^Page size:\s+612(\.\d+)? x 792(\.\d+)? pts/m);
  });

  it("prints the document's own colours while Dark Pages shows it dark", async () => {
    xdotool("windowfocus", "--sync", win);
    xdotool("key", "--clearmodifiers", "ctrl+shift+d");
    // The window now shows a dark page: most of the viewer is near black.
    const screen = path.join(SHOTS, "print-dark-pages-window.png");
    await waitFor(
      () => {
        execFileSync("import", ["-window", win, screen]);
        return countColour(screen, ["#1a1a1a"]) > 100000;
      },
      { timeout: 20000, what: "the pages drawn dark" },
    );
    const dialog = await openPrintDialog(() => {
      xdotool("windowfocus", "--sync", win);
      xdotool("key", "--clearmodifiers", "ctrl+p");
    });
    const printed = await printToFile(dialog, "dark-pages");
    checkPrinted(printed, "dark-pages");
    const page = path.join(SHOTS, "printed-dark-pages-1.png");
    const size = execFileSync("identify", ["-format", "%w %h", page], { encoding: "utf8" });
    const [w, h] = size.split(" ").map(Number);
    // countColour weighs each matching pixel by magenta's mean, two thirds:
    // this asks for three quarters of the sheet white.
    assert.ok(countColour(page, ["#ffffff"]) > 0.5 * w * h, "the printed paper is white");
  });
});
