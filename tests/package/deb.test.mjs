// The Debian package: `make deb` builds it, Debian's own tools check it, and
// its binary, unpacked into a temporary root, opens a PDF under Xvfb.
// Runs inside tests/e2e/run.sh, which provides Xvfb, a D-Bus session and a
// private home.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { simplePdf } from "../lib/fixtures.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD_DIR = path.resolve(ROOT, process.env.QUELLIN_BUILD_DIR || "build");
const CONFIG = JSON.parse(fs.readFileSync(path.join(ROOT, "host/quellin.json"), "utf8"));
const APP_ID = CONFIG.identifier;
const DESKTOP_ID = `${APP_ID}.desktop`;

function has(command) {
  return spawnSync("sh", ["-c", `command -v ${command}`]).status === 0;
}

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20, ...options });
  if (r.error) {
    throw r.error;
  }
  assert.equal(
    r.status,
    0,
    `${command} ${args.join(" ")} failed (${r.status}):\n${r.stdout}${r.stderr}`,
  );
  return r.stdout;
}

const skip =
  has("dpkg-deb") && has("dpkg")
    ? false
    : "dpkg is not available on this system, so no Debian package can be built or checked";

// The PNG's own width and height, from its header.
function pngSize(file) {
  const head = fs.readFileSync(file).subarray(0, 24);
  assert.equal(head.subarray(1, 4).toString("latin1"), "PNG", `${file} is not a PNG`);
  return [head.readUInt32BE(16), head.readUInt32BE(20)];
}

const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];
const DOC = "usr/share/doc/quellin-pdf";
const LICENSES = [
  "cmaps-LICENSE",
  "LICENSE_FOXIT",
  "LICENSE_LIBERATION",
  "LICENSE_JBIG2",
  "LICENSE_PDFJS_JBIG2",
  "LICENSE_OPENJPEG",
  "LICENSE_PDFJS_OPENJPEG",
  "LICENSE_QCMS",
  "LICENSE_PDFJS_QCMS",
];
// Every file the package must hold, and nothing else.
const EXPECTED_FILES = [
  "usr/bin/quellin-pdf",
  // The web-process extension that carries documents and saves, found
  // relative to the binary.
  "usr/lib/quellin-pdf/web-extensions/libquellin-channel.so",
  `usr/share/applications/${DESKTOP_ID}`,
  `usr/share/dbus-1/services/${APP_ID}.service`,
  `usr/share/metainfo/${APP_ID}.metainfo.xml`,
  ...ICON_SIZES.map((n) => `usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`),
  "usr/share/man/man1/quellin-pdf.1.gz",
  `${DOC}/copyright`,
  `${DOC}/changelog.gz`,
  `${DOC}/LICENSE.pdfjs.txt`,
  ...LICENSES.map((f) => `${DOC}/licenses/${f}`),
  "usr/share/quellin-pdf/screenshots/main.png",
].sort();

describe("Debian package", () => {
  let deb;
  let dir;
  let root;

  before(() => {
    if (skip) {
      return;
    }
    const out = run("make", ["--no-print-directory", "deb", `BUILD_DIR=${BUILD_DIR}`], {
      cwd: ROOT,
      timeout: 20 * 60 * 1000,
    });
    const built = out.match(/^Built (.*\.deb)$/m);
    assert.ok(built, `make deb named no package:\n${out}`);
    deb = built[1];
    const arch = run("dpkg", ["--print-architecture"]).trim();
    assert.equal(path.basename(deb), `quellin-pdf_${CONFIG.version}_${arch}.deb`);
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "quellin-deb-"));
    root = path.join(dir, "root");
    run("dpkg-deb", ["-x", deb, root]);
  });

  after(() => {
    if (dir) {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it("has the control fields, with dependencies computed from the binary", { skip }, () => {
    const info = run("dpkg-deb", ["--info", deb]);
    for (const member of ["control", "md5sums"]) {
      assert.match(
        info,
        new RegExp(`^ +\\d+ bytes, +\\d+ lines +${member} *$`, "m"),
        `control archive lacks ${member}`,
      );
    }
    const field = (name) => run("dpkg-deb", ["--field", deb, name]).trimEnd();
    assert.equal(field("Package"), "quellin-pdf");
    assert.equal(field("Version"), CONFIG.version);
    assert.equal(field("Architecture"), run("dpkg", ["--print-architecture"]).trim());
    assert.equal(field("Section"), "graphics");
    assert.equal(field("Homepage"), CONFIG.website);
    assert.match(field("Maintainer"), /^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$/);
    const [summary, ...long] = field("Description").split("\n");
    assert.equal(summary, "Read, fill in, annotate, sign and rearrange PDF documents");
    assert.ok(
      long.length >= 5 && long.every((l) => /^ \S/.test(l) && l.length <= 80),
      long.join("\n"),
    );
    // shlibdeps writes versioned dependencies on the libraries the binary
    // links; a hand-written list would not have them.
    const depends = field("Depends");
    for (const lib of [
      "libc6",
      "libwebkit2gtk-4.1-0",
      "libgtk-3-0",
      "libglib2.0-0",
      "libbrotli1",
    ]) {
      assert.match(
        depends,
        new RegExp(`(^|, )${lib.replace(/\./g, "\\.")} \\(>= [^)]+\\)`),
        `${lib} in ${depends}`,
      );
    }
  });

  it("holds exactly the files an installed desktop app needs", { skip }, () => {
    const listing = run("dpkg-deb", ["--contents", deb]).trim().split("\n");
    const entries = listing.map((line) => {
      const [mode, owner] = line.split(/\s+/);
      return { mode, owner, name: line.slice(line.indexOf("./") + 2) };
    });
    // A scalable icon comes with an SVG brand source only.
    const scalable = `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`;
    const files = entries
      .filter((e) => !e.mode.startsWith("d"))
      .map((e) => e.name)
      .sort();
    assert.deepEqual(
      files.filter((f) => f !== scalable),
      EXPECTED_FILES,
    );
    if (files.includes(scalable)) {
      assert.match(fs.readFileSync(path.join(root, scalable), "utf8"), /<svg[\s>]/);
    }
    for (const e of entries) {
      const want =
        e.mode.startsWith("d") || e.name === "usr/bin/quellin-pdf"
          ? /^[d-]rwxr-xr-x$/
          : /^-rw-r--r--$/;
      assert.match(e.mode, want, e.name);
      assert.equal(e.owner, "root/root", e.name);
    }
    // The binary is stripped, and so smaller than the build's own.
    const file = run("file", ["-b", path.join(root, "usr/bin/quellin-pdf")]);
    assert.match(file, /ELF 64-bit.*, stripped/);
    for (const n of ICON_SIZES) {
      assert.deepEqual(
        pngSize(path.join(root, `usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`)),
        [n, n],
      );
    }
    assert.equal(
      fs.readFileSync(path.join(root, DOC, "LICENSE.pdfjs.txt"), "utf8"),
      fs.readFileSync(path.join(ROOT, "node_modules/pdfjs-dist/LICENSE"), "utf8"),
    );
    // D-Bus starts services by absolute path.
    const service = fs.readFileSync(
      path.join(root, `usr/share/dbus-1/services/${APP_ID}.service`),
      "utf8",
    );
    assert.match(service, new RegExp(`^Name=${APP_ID.replace(/\./g, "\\.")}$`, "m"));
    assert.match(service, /^Exec=\/usr\/bin\/quellin-pdf --gapplication-service$/m);
    // The manual page renders without complaints from groff.
    const man = spawnSync(
      "sh",
      [
        "-c",
        `zcat "$1" | groff -man -Tutf8 -ww -z 2>&1`,
        "_",
        path.join(root, "usr/share/man/man1/quellin-pdf.1.gz"),
      ],
      { encoding: "utf8" },
    );
    assert.equal(man.stdout, "");
  });

  it(
    "passes lintian without errors or warnings",
    { skip: skip || (has("lintian") ? false : "lintian is not installed") },
    () => {
      const r = spawnSync("lintian", ["--no-cfg", "--display-info", deb], { encoding: "utf8" });
      const tags = r.stdout.split("\n").filter(Boolean);
      const bad = tags.filter((l) => /^[EW]: /.test(l));
      assert.deepEqual(bad, [], r.stdout + r.stderr);
      // Informational tags are shown, not failed.
      for (const t of tags) {
        console.log(`lintian: ${t}`);
      }
    },
  );

  it("has AppStream metadata and a desktop entry that validate", { skip }, () => {
    const metainfo = path.join(root, `usr/share/metainfo/${APP_ID}.metainfo.xml`);
    const out = run("appstreamcli", ["validate", "--no-net", "--explain", metainfo]);
    assert.doesNotMatch(out, /^[EW]: /m, out);
    run("desktop-file-validate", [path.join(root, "usr/share/applications", DESKTOP_ID)]);
    const xml = fs.readFileSync(metainfo, "utf8");
    for (const part of [
      `<id>${APP_ID}</id>`,
      `<launchable type="desktop-id">${DESKTOP_ID}</launchable>`,
      `<url type="homepage">${CONFIG.website}</url>`,
      "<mediatype>application/pdf</mediatype>",
      `<release version="${CONFIG.version}" date="`,
      '<content_rating type="oars-1.1"/>',
    ]) {
      assert.ok(xml.includes(part), `metainfo lacks ${part}`);
    }
    // Each screenshot is published on the website and shipped in the package.
    const images = [...xml.matchAll(/<image>([^<]+)<\/image>/g)].map((m) => m[1]);
    assert.ok(images.length > 0);
    for (const url of images) {
      assert.ok(url.startsWith(`${CONFIG.website}/screenshots/`), url);
      assert.ok(
        fs.existsSync(path.join(root, "usr/share/quellin-pdf/screenshots", path.basename(url))),
        url,
      );
    }
  });

  it("runs from the unpacked package and opens a PDF", { skip }, async () => {
    // The harness starts BUILD_DIR/bin/quellin-pdf; point it at the package's
    // usr/ before loading it.
    process.env.QUELLIN_BUILD_DIR = path.join(root, "usr");
    const { App, waitFor } = await import("../lib/app.mjs");
    const pdf = path.join(dir, "two pages.pdf");
    fs.writeFileSync(pdf, simplePdf(2));
    const app = await App.start({ args: [pdf] });
    try {
      assert.equal(fs.realpathSync(`/proc/${app.pid}/exe`), path.join(root, "usr/bin/quellin-pdf"));
      // The launch path is queued for the page; a page that does not take it
      // in by itself gets it opened here.
      const queued = await app.evalPromise(`return hostBridge.call("pending_files")`);
      assert.ok(!queued.error, queued.error);
      if (queued.value.length) {
        assert.deepEqual(queued.value, [pdf]);
        await app.evalPromise(
          `await PDFViewerApplication.open({ url: hostBridge.fileUrl(args[0]) });`,
          pdf,
        );
      }
      await waitFor(
        () =>
          app.exec(`return PDFViewerApplication.pdfViewer.pagesCount === 2
        && !!document.querySelector('.page[data-page-number="1"] canvas')`),
        { what: "the document's pages" },
      );
      const shot = path.join(BUILD_DIR, "test-artifacts", "deb-open.png");
      fs.mkdirSync(path.dirname(shot), { recursive: true });
      await app.screenshot(shot);
      console.log(`screenshot: ${shot}`);
    } finally {
      await app.quit();
    }
  });
});
