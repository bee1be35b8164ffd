// The About, Special Thanks and License dialogs: native modal `dialog`
// elements inside the viewer window, each built on its first show and kept
// for later ones. Their content is the application's own fixed text; nothing
// typed by a user or read from a document goes into them.

import { focusedElement, restoreFocus } from "./focus.js";
import { appVersion } from "./host.js";
import { openExternal } from "./links.js";

// The product website's home page; "Check for Updates…" opens its
// "/download.html" page.
export const PRODUCT_WEBSITE = "https://quellin.app/";
export const PRODUCT_WEBSITE_NAME = "quellin.app";
// The author's donation page.
export const DONATION_URL = "https://quellin.app/donate.html";

const DONATE_INVITATION = "Support Quellin PDF with a donation";
const LICENSE_URL = "../LICENSE.pdfjs.txt";
const LICENSE_MISSING = "See LICENSE.pdfjs.txt in the application folder.";

let aboutDialog = null;
let aboutVersion = null;
let thanksDialog = null;
let licenseDialog = null;
// Where focus goes back to when each open dialog closes.
const returnFocus = new WeakMap();

// Creates an element with properties (attributes for names with a dash or
// "aria-", event listeners for names starting with "on") and children (text
// or elements). Text is always set as text.
function el(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name.startsWith("on")) {
      element.addEventListener(name.slice(2), value);
    } else if (name.includes("-")) {
      element.setAttribute(name, value);
    } else {
      element[name] = value;
    }
  }
  element.append(...children);
  return element;
}

// Creates an empty modal dialog at the end of the body, named for assistive
// technology by the element with the id `titleId` (its heading). The dialog
// element has no padding of its own (its inner box has), so a click whose
// target is the dialog itself landed on the backdrop and closes it. A press
// that began inside the box counts as inside even when the pointer is
// released over the backdrop, so selecting text by dragging past the box's
// edge keeps the dialog open. However it closes, focus goes back to where it
// was when the dialog was shown.
export function createModal(id, titleId) {
  const dialog = el("dialog", { id, className: "qn-modal" });
  if (titleId) {
    dialog.setAttribute("aria-labelledby", titleId);
  }
  dialog.addEventListener("close", () => {
    const previous = returnFocus.get(dialog);
    returnFocus.delete(dialog);
    restoreFocus(previous);
  });
  let pressedOnBackdrop = false;
  dialog.addEventListener("pointerdown", (event) => {
    pressedOnBackdrop = event.target === dialog;
  });
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog && pressedOnBackdrop) {
      dialog.close();
    }
    pressedOnBackdrop = false;
  });
  document.body.append(dialog);
  return dialog;
}

function showModal(dialog) {
  if (!dialog.open) {
    returnFocus.set(dialog, focusedElement());
    dialog.showModal();
  }
}

// A link that opens `url` in the system browser instead of navigating the
// page.
function externalLink(props, url, ...children) {
  return el(
    "a",
    {
      ...props,
      href: "#",
      onclick: (event) => {
        event.preventDefault();
        void openExternal(url);
      },
    },
    ...children,
  );
}

function buildAboutDialog() {
  const dialog = createModal("qnAboutDialog", "qnAboutTitle");
  aboutVersion = el("span", { id: "qnAboutVersion" });
  const hero = el(
    "header",
    { className: "qn-about-hero" },
    // The word mark is the visible title; screen readers get it in words.
    el("h2", { id: "qnAboutTitle", className: "qn-sr-only" }, "About Quellin PDF"),
    el("img", {
      className: "qn-about-wordmark",
      src: "../brand/logo.png",
      alt: "Quellin — Simple Lightweight PDF Viewer",
    }),
    el(
      "div",
      { className: "qn-about-pills" },
      el("span", { className: "qn-pill" }, "Version ", aboutVersion),
      el("span", { className: "qn-pill qn-pill-accent" }, "Free · No tracking · No accounts"),
    ),
    el("button", {
      type: "button",
      className: "qn-modal-x",
      "aria-label": "Close",
      textContent: "×",
      onclick: () => dialog.close(),
    }),
  );
  const why = el(
    "section",
    { className: "qn-about-card" },
    el("div", { className: "qn-about-label" }, "Why this exists"),
    el(
      "p",
      {},
      "I made Quellin PDF because I was tired of waiting for PDF readers that take ages to " +
        "start and then bury a simple document under toolbars, panels and prompts. Over the " +
        "years I kept hearing the same complaint from friends and colleagues, so I set out to " +
        "build the reader I wanted to use myself.",
    ),
    el(
      "p",
      {},
      "Its promise is small and firm: it opens at once, stays out of your way while you read, " +
        "sends nothing home, and is given away free, with no account to create and nothing " +
        "to upgrade to.",
    ),
  );
  const author = el(
    "section",
    { className: "qn-about-card qn-about-author" },
    el("img", { className: "qn-about-avatar", src: "../brand/arlen.png", alt: "Arlen Merrow" }),
    el(
      "div",
      {},
      el("div", { className: "qn-about-name" }, "Arlen Merrow"),
      el(
        "div",
        { className: "qn-about-tagline" },
        "Independent developer of small, fast desktop tools",
      ),
      el(
        "div",
        { className: "qn-about-chips" },
        el("span", { className: "qn-chip" }, "Creator · Quellin PDF"),
        el("span", { className: "qn-chip" }, "Desktop engineer · Merrow Software"),
      ),
    ),
  );
  const actions = el(
    "div",
    { className: "qn-about-actions" },
    externalLink(
      { id: "qnAboutSite", className: "qn-about-cta" },
      PRODUCT_WEBSITE,
      `Visit ${PRODUCT_WEBSITE_NAME}`,
      el("span", {}, "updates & new versions"),
    ),
    externalLink(
      { id: "qnAboutDonate", className: "qn-about-donate", title: DONATE_INVITATION },
      DONATION_URL,
      el("img", { src: "../brand/donation.png", alt: DONATE_INVITATION }),
    ),
  );
  dialog.append(
    el(
      "div",
      { className: "qn-about-box" },
      hero,
      el("div", { className: "qn-about-body" }, why, author, actions),
    ),
  );
  return dialog;
}

export function showAboutDialog() {
  aboutDialog ??= buildAboutDialog();
  aboutVersion.textContent = appVersion;
  showModal(aboutDialog);
}

function footer(dialog) {
  return el(
    "div",
    { className: "qn-modal-footer" },
    el("button", { type: "button", textContent: "Close", onclick: () => dialog.close() }),
  );
}

function buildThanksDialog() {
  const dialog = createModal("qnThanksDialog", "qnThanksTitle");
  dialog.append(
    el(
      "div",
      { className: "qn-thanks-box" },
      el("h2", { id: "qnThanksTitle" }, "Special Thanks"),
      el(
        "p",
        {},
        "Warm thanks to the testers who tried the early builds during the first months of " +
          "development and told us plainly what worked and what did not, and to the advisers " +
          "whose questions and counsel shaped the final stages of the work.",
      ),
      el(
        "p",
        {},
        "Quellin PDF is the work of a community of volunteers who give their evenings and " +
          "weekends so that a good PDF viewer can stay free for everyone.",
      ),
      footer(dialog),
    ),
  );
  return dialog;
}

export function showThanksDialog() {
  thanksDialog ??= buildThanksDialog();
  showModal(thanksDialog);
}

// Reads the licence text once, when the dialog is built. A response that is
// not a success (a missing file) counts as a failure, so an error page is
// never shown as the licence.
async function loadLicenseText(pre) {
  let text;
  try {
    const response = await fetch(LICENSE_URL);
    if (!response.ok) {
      throw new Error(`HTTP ${response.status}`);
    }
    text = await response.text();
  } catch {
    text = LICENSE_MISSING;
  }
  pre.textContent = text;
}

function buildLicenseDialog() {
  const dialog = createModal("qnLicenseDialog", "qnLicenseTitle");
  // In the Tab order, so that the keyboard scrolls the text.
  const text = el(
    "pre",
    { className: "qn-license-text", tabIndex: 0, "aria-label": "License text" },
    "Loading…",
  );
  dialog.append(
    el(
      "div",
      { className: "qn-license-box" },
      el("h2", { id: "qnLicenseTitle" }, "Licenses & attribution"),
      el(
        "p",
        { className: "qn-license-credits" },
        "Rendering by Mozilla pdf.js (Apache License 2.0) · App shell by GTK and WebKitGTK " +
          "(GNU LGPL 2.1 or later)",
      ),
      text,
      footer(dialog),
    ),
  );
  void loadLicenseText(text);
  return dialog;
}

export function showLicenseDialog() {
  licenseDialog ??= buildLicenseDialog();
  showModal(licenseDialog);
}
