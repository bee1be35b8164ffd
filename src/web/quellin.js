// Quellin PDF page script: the entry module that turns the stock pdf.js viewer
// into the application. It runs after pdf.js's display layer and before the
// viewer module (see viewer.html), so its `webviewerloaded` listener is in
// place when the viewer fires that event during its own evaluation.
//
// The feature modules under quellin/ only declare their state when imported;
// everything they install happens here, in this order.

import { keepCombinedSignalsAlive } from "./quellin/abort-signals.js";
import { installAttachmentHandling } from "./quellin/attachments.js";
import {
  addBookmark,
  createBookmarkButton,
  installBookmarkHooks,
  subscribeBookmarkEvents,
} from "./quellin/bookmarks.js";
import { installComments } from "./quellin/comments.js";
import { installDarkPages } from "./quellin/dark-pages.js";
import { $, IDS } from "./quellin/dom.js";
import { watchFormBaselines } from "./quellin/form-baseline.js";
import { paintFirstPageBeforeLayers } from "./quellin/first-frame.js";
import { installFindAll } from "./quellin/find-all.js";
import { installFocusKeeper } from "./quellin/focus.js";
import { installCloseGuard } from "./quellin/guards.js";
import { host, requestAppVersion } from "./quellin/host.js";
import {
  installDropHandler,
  installOpenFileListener,
  overrideOpenButtons,
  pickAndOpen,
} from "./quellin/intake.js";
import { installKeyboard, isMac, shortcutLabel } from "./quellin/keys.js";
import { installLinkPreviews } from "./quellin/link-preview.js";
import { installLinkInterceptors } from "./quellin/links.js";
import { followOpenFiles, installLiveFiles } from "./quellin/live.js";
import { createMenuBar } from "./quellin/menus.js";
import { installPageHistory } from "./quellin/page-history.js";
import { installPageMenu, installPageMenuHooks } from "./quellin/page-menu.js";
import { releasePagesOnClose } from "./quellin/page-release.js";
import { installMergeHook, overrideAddFileButton } from "./quellin/page-rebuild.js";
import { installPrintPageSize } from "./quellin/print.js";
import { refreshOnTabChange, refreshRecent } from "./quellin/recent.js";
import { restoreSessionThenDrain } from "./quellin/recovery.js";
import { installViewerSaveHooks } from "./quellin/save-hooks.js";
import { keepSpareWorker, startWorkerAhead, takeEarlyWorker } from "./quellin/spare-worker.js";
import { installSaveHook, toastElement } from "./quellin/save.js";
import { installHeadingNames } from "./quellin/structure.js";
import { createEmptyState, createTabBar, renderTabBar } from "./quellin/tabbar.js";
import { onChrome, openPaths } from "./quellin/tabs.js";
import { mark } from "./quellin/timing.js";
import {
  createTranslationHold,
  holdViewerTranslation,
  releaseTranslationOnFirstPage,
} from "./quellin/translation-hold.js";
import { whenViewerReady } from "./quellin/viewer.js";

mark("modules-evaluated");

// The host injects the bridge before any page script runs. Without it the page
// cannot open or save anything, so the script stops here rather than run half
// wired.
if (!host.available) {
  throw new Error("Quellin PDF: the host bridge is missing");
}

// Engine options, applied in `webviewerloaded`: the last moment before the
// viewer reads them.
const ENGINE_OPTIONS = [
  // Documents come only from the tab manager; the viewer opens nothing itself.
  ["defaultUrl", ""],
  // JavaScript embedded in PDF files never runs, and the scripting sandbox
  // is never loaded (it is not even shipped).
  ["enableScripting", false],
  ["printResolution", 300],
  // Page editing in the Pages panel, and inserting pages of other PDF files
  // there. The add-file button's HTML file picker is replaced by the native
  // Open dialog (see page-rebuild.js), since every document here is a path.
  ["enableSplitMerge", true],
  ["enableMerge", true],
  // The generic viewer build ships the signature tool switched off; the
  // application offers signing, so it is switched on.
  ["enableSignatureEditor", true],
  // Comments on annotations and the comments sidebar. The sidebar's "learn
  // more" link would lead to a web page; it is left out.
  ["enableComment", true],
  ["commentLearnMoreUrl", ""],
];

installLinkInterceptors();

// Before pdf.js ties any listener to a combined signal.
keepCombinedSignalsAlive();

// The viewer's own translation waits until the first page is drawn.
const translationHold = createTranslationHold();

document.addEventListener("webviewerloaded", () => {
  mark("viewer-module-evaluated");
  holdViewerTranslation(window.PDFViewerApplication, translationHold);
  const options = window.PDFViewerApplicationOptions;
  for (const [name, value] of ENGINE_OPTIONS) {
    options.set(name, value);
  }
  // The viewer binds its save listeners right after this event, so its save
  // operations are replaced now.
  installViewerSaveHooks(window.PDFViewerApplication);
  installMergeHook(window.PDFViewerApplication);
});

installSaveHook();
installBookmarkHooks();
installPageMenuHooks();

// One wiring step failing must not leave the rest of the page unwired.
function step(name, fn) {
  try {
    fn();
  } catch (err) {
    console.error(`Quellin PDF: start-up step "${name}" failed`, err);
  }
}

// A start-up step that needs the viewer's components: `install(app)` runs once
// they exist; a failure is logged as "failed to WHAT".
function withViewer(what, install) {
  step(what, () => {
    whenViewerReady()
      .then((app) => install(app))
      .catch((err) => console.error(`Quellin PDF: failed to ${what}`, err));
  });
}

// Wires the application into the page once the markup exists. The viewer may
// still be initialising here; every step that touches it waits for
// `PDFViewerApplication.initializedPromise`.
function onDomReady() {
  mark("dom-ready");
  let menuBar = null;
  step("menu bar", () => {
    menuBar = createMenuBar();
    document.body.insertBefore(menuBar, document.body.firstChild);
  });
  step("version", () => requestAppVersion());
  step("tab strip", () => {
    (menuBar ?? document.body).append(createTabBar());
    onChrome(renderTabBar);
  });
  step("empty state", () => $(IDS.mainContainer)?.append(createEmptyState()));
  step("recent files", () => {
    onChrome(refreshOnTabChange);
    refreshRecent();
  });
  step("toast", () => toastElement());
  step("document headings", () => installHeadingNames());
  step("bookmark button", () => {
    const anchor = $(IDS.editorModeButtons);
    const button = anchor ? createBookmarkButton() : null;
    if (button) {
      anchor.before(button);
    }
  });
  withViewer("subscribe to viewer events", (app) => {
    releaseTranslationOnFirstPage(app, translationHold);
    subscribeBookmarkEvents(app);
    watchFormBaselines(app);
    releasePagesOnClose(app);
    paintFirstPageBeforeLayers(app.eventBus);
  });
  // Before the viewer has initialised: a launch file's tab opens from the
  // start, and its open takes the worker started with the page.
  step("start workers ahead", () => {
    const { GlobalWorkerOptions, PDFWorker } = globalThis.pdfjsLib;
    GlobalWorkerOptions.workerSrc ||= window.PDFViewerApplicationOptions.get("workerSrc");
    const viewerBus = {
      on: (name, listener) =>
        whenViewerReady()
          .then((app) => app.eventBus.on(name, listener))
          .catch((err) => console.error("Quellin PDF: failed to start workers ahead", err)),
    };
    const create = (webWorker) =>
      new PDFWorker({ webWorker: webWorker ?? startWorkerAhead(GlobalWorkerOptions.workerSrc) });
    keepSpareWorker(create, viewerBus, {
      started: takeEarlyWorker(),
    });
  });
  step("comments", () => installComments());
  withViewer("connect printing", installPrintPageSize);
  withViewer("handle attachments", installAttachmentHandling);
  withViewer("follow files on disk", installLiveFiles);
  step("follow open files", () => followOpenFiles());
  step("render tabs", () => renderTabBar());
  step("close guard", () => installCloseGuard());
  step("pages menu", () => installPageMenu());
  step("page undo", () => installPageHistory());
  step("open-file", () => installOpenFileListener());
  step("drops", () => installDropHandler());
  // Also brings back the tabs of a web process that ended (see recovery.js).
  step("pending files", () =>
    restoreSessionThenDrain().catch((err) =>
      console.error("Quellin PDF: failed to open pending files", err),
    ),
  );
  step("open buttons", () => overrideOpenButtons());
  step("add-file button", () => overrideAddFileButton());
  step("find all", () => installFindAll());
  step("dark pages", () => installDarkPages());
  step("link previews", () => installLinkPreviews());
  step("keyboard", () => installKeyboard(window));
  step("focus keeper", () => installFocusKeeper(window));
  mark("page-wired");
  whenViewerReady().then(
    () => mark("viewer-initialised"),
    () => {},
  );
}

window.addEventListener("DOMContentLoaded", onDomReady);

export { addBookmark, isMac, openPaths, pickAndOpen, shortcutLabel };

// The page ships as this one module, its imports joined in (see
// tools/page-bundle.mjs). Automation that drives the page, such as the
// end-to-end tests, reaches its parts through these namespaces: the very
// instances the page runs.
export * as bookmarks from "./quellin/bookmarks.js";
export * as dialogs from "./quellin/dialogs.js";
export * as findAll from "./quellin/find-all.js";
export * as host from "./quellin/host.js";
export * as messages from "./quellin/messages.js";
export * as sanitize from "./quellin/sanitize.js";
export * as save from "./quellin/save.js";
export * as tabs from "./quellin/tabs.js";
export * as unsaved from "./quellin/unsaved.js";
