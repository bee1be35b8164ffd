// The web process, which parses every PDF, runs inside WebKit's sandbox:
// its own namespaces, a seccomp filter, no way to gain privileges, and no
// view of the user's files. Documents still open through the file scheme.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { simplePdf } from "../lib/fixtures.mjs";
import { App, tempDir, waitFor } from "../lib/app.mjs";

// The file system as a process sees it, through procfs.
const processRoot = (pid) => path.join("/proc", String(pid), "root");
import { statusField, webProcesses } from "../lib/processes.mjs";

describe("web process sandbox", () => {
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

  it("runs the web process confined, and documents still open", async () => {
    const file = path.join(dir, "inside.pdf");
    fs.writeFileSync(file, simplePdf());
    const opened = await app.evalPromise(
      `await PDFViewerApplication.open({ url: hostBridge.fileUrl(args[0]) });
       return PDFViewerApplication.pdfDocument.numPages;`,
      file,
    );
    assert.deepEqual(opened, { value: 1 });

    const confined = await waitFor(
      () => {
        const found = webProcesses(app.pid);
        return found.length ? found : null;
      },
      { what: "the web process" },
    );
    const ownMounts = fs.readlinkSync(`/proc/${app.pid}/ns/mnt`);
    for (const pid of confined) {
      assert.notEqual(
        fs.readlinkSync(`/proc/${pid}/ns/mnt`),
        ownMounts,
        "a mount namespace of its own",
      );
      // Its own file system view, process table and network. (Its own user
      // namespace too, except when the tests run as root, where bubblewrap
      // needs none.)
      for (const ns of ["pid", "net"]) {
        assert.notEqual(
          fs.readlinkSync(`/proc/${pid}/ns/${ns}`),
          fs.readlinkSync(`/proc/${app.pid}/ns/${ns}`),
          `a ${ns} namespace of its own`,
        );
      }
      assert.equal(statusField(pid, "Seccomp"), "2", "a seccomp filter");
      assert.equal(statusField(pid, "NoNewPrivs"), "1", "no new privileges");
      // The folder that holds the document exists for the app, not for the
      // web process: it got the bytes from the host, not from the disk.
      // (Its system folders are there, so the look inside is not blind.)
      assert.ok(
        fs.existsSync(path.join(processRoot(pid), "usr", "lib")),
        "the web process's root can be inspected",
      );
      assert.equal(
        fs.existsSync(path.join(processRoot(pid), file)),
        false,
        "the user's file is out of sight",
      );
    }
  });
});
