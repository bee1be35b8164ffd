// The page-side half of the host bridge. The host injects it at document start
// into the top frame of its own pages, before any page script runs; the build
// embeds it in the executable with the shared names of host/contract.json
// (the QUELLIN_ words between at signs) filled in.
//
// The bridge talks to the host only through fetch() on the command scheme;
// the host sends events by calling the dispatcher defined here. Everything is
// defined non-writable so page scripts cannot replace it by accident.
(() => {
  "use strict";
  if (window.hostBridge) {
    return;
  }
  const VERSION = "@QUELLIN_VERSION@";
  const IPC = "@QUELLIN_IPC_SCHEME@://@QUELLIN_HOST@/";
  const FILES = "@QUELLIN_FILE_SCHEME@://@QUELLIN_HOST@/";
  const CLOSE_REQUESTED = "@QUELLIN_CLOSE_REQUESTED_EVENT@";
  const FILE_DROP = "@QUELLIN_FILE_DROP_EVENT@";
  const listeners = new Map();
  const closeHandlers = new Set();

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  async function post(command, payload, headers) {
    const init = { method: "POST", headers: Object.assign({}, headers || {}) };
    if (isBytes(payload)) {
      init.body = payload;
      init.headers["Content-Type"] = "application/octet-stream";
    } else {
      init.body = JSON.stringify(payload === undefined ? {} : payload);
      init.headers["Content-Type"] = "application/json";
    }
    const response = await fetch(IPC + encodeURIComponent(command), init);
    const text = await response.text();
    if (!response.ok) {
      throw text;
    }
    return text === "" ? null : JSON.parse(text);
  }

  const op = (name, args) => post("bridge/" + name, args || {});

  // Whole documents in and saved PDFs out go through the byte channel of the
  // host's web-process extension when it is there: the host hands over file
  // descriptors, with the file scheme's and save_pdf's own rules. Without it
  // the same calls fall back to the schemes.
  const byteChannel = () => window.__quellinChannel || null;
  const fileUrl = (path) => FILES + encodeURIComponent(path);
  const asUint8 = (v) =>
    v instanceof Uint8Array
      ? v
      : new Uint8Array(ArrayBuffer.isView(v) ? v.buffer : v, v.byteOffset || 0, v.byteLength);

  // A refused read fails as pdf.js fails a refused URL, so the page's message
  // reads the same whichever way the bytes came.
  function readError(status, path) {
    const error = new Error(
      `Unexpected server response (${status}) while retrieving PDF "${fileUrl(path)}".`,
    );
    error.status = status;
    return error;
  }

  async function readFile(path) {
    path = String(path);
    const channel = byteChannel();
    if (channel) {
      try {
        return await channel.readFile(path);
      } catch (status) {
        throw readError(status, path);
      }
    }
    const response = await fetch(fileUrl(path));
    if (!response.ok) {
      throw readError(response.status, path);
    }
    return new Uint8Array(await response.arrayBuffer());
  }

  // Gives the memory of a closed document back to the system, where the
  // byte channel can; a hint, never a failure.
  function releaseFreedMemory() {
    byteChannel()?.releaseFreedMemory?.();
  }

  async function call(command, payload, headers) {
    const channel = byteChannel();
    if (command === "save_pdf" && channel && isBytes(payload)) {
      // Headers are checked as fetch() would check them before sending.
      return channel.save(asUint8(payload), [...new Headers(headers || {})]);
    }
    return post(command, payload, headers);
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry = { handler };
    set.add(entry);
    return () => set.delete(entry);
  }

  // A close request that arrives while the handlers still run (a second
  // click on the close button) joins the one in progress instead of asking
  // the user twice.
  let closing = null;
  function runCloseHandlers() {
    if (!closing) {
      closing = runCloseHandlersOnce().finally(() => {
        closing = null;
      });
    }
    return closing;
  }

  async function runCloseHandlersOnce() {
    let prevented = false;
    const event = {
      preventDefault() {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    for (const handler of [...closeHandlers]) {
      try {
        await handler(event);
      } catch (e) {
        console.error("Quellin PDF: close handler failed:", e);
      }
    }
    return !prevented;
  }

  async function destroyWindow() {
    await op("destroy_window");
  }

  const host = {
    dispatch(event, payload) {
      if (event === CLOSE_REQUESTED) {
        runCloseHandlers().then((close) => (close ? destroyWindow() : undefined));
        return true;
      }
      const set = listeners.get(event);
      if (!set || set.size === 0) {
        return false;
      }
      for (const { handler } of [...set]) {
        try {
          handler({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
      return true;
    },
  };

  const bridge = {
    call(command, payload, options) {
      return call(String(command), payload, options && options.headers);
    },
    readFile,
    releaseFreedMemory,
    subscribe(event, handler) {
      return Promise.resolve(listen(String(event), handler));
    },
    fileUrl,
    appVersion() {
      return Promise.resolve(VERSION);
    },
    // The author name of new comments (the user's full name, or the login
    // name where the system has none).
    userName() {
      return op("user_name");
    },
    setTitle(text) {
      return op("set_title", { title: String(text) }).then(() => undefined);
    },
    async closeWindow() {
      if (closeHandlers.size > 0 && !(await runCloseHandlers())) {
        return;
      }
      await op("close_window");
    },
    destroyWindow,
    async onCloseRequested(handler) {
      closeHandlers.add(handler);
      await op("listen_close", { listening: true });
      return async () => {
        closeHandlers.delete(handler);
        if (closeHandlers.size === 0) {
          await op("listen_close", { listening: false });
        }
      };
    },
    onFileDrop(handler) {
      return Promise.resolve(
        listen(FILE_DROP, ({ payload }) => handler({ event: "file-drop", payload })),
      );
    },
    openFileDialog(options) {
      return op("open_dialog", options || {});
    },
    saveFileDialog(options) {
      return op("save_dialog", options || {});
    },
    messageDialog(text, options) {
      return op("message_dialog", Object.assign({}, options || {}, { text: String(text) })).then(
        () => undefined,
      );
    },
    confirmDialog(text, options) {
      return op("confirm_dialog", Object.assign({}, options || {}, { text: String(text) }));
    },
    openInBrowser(url) {
      return op("open_url", { url: String(url) }).then(() => undefined);
    },
  };

  const frozen = (o) => ({
    value: Object.freeze(o),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "hostBridge", frozen(bridge));
  Object.defineProperty(window, "@QUELLIN_PAGE_DISPATCHER@", frozen(host));
})();
