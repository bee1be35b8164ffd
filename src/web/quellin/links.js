// External links. pdf.js renders web links as plain anchors; followed, one
// would navigate the web view away from the viewer and take every tab and the
// page script with it (the host refuses such navigations, so the click would
// silently do nothing). Every anchor click is looked at here first, and
// anything that leaves the page's own origin goes to the system browser.
import { host } from "./host.js";
import { showMessage } from "./messages.js";

// The origin an address belongs to, as "scheme://host". The page's own scheme
// is not one the URL standard knows, so `URL.origin` may be "null" for it;
// scheme and host are compared instead. A blob address belongs to the origin
// that made it.
function originOf(url) {
  if (url.protocol === "blob:") {
    try {
      return originOf(new URL(url.pathname));
    } catch {
      return null;
    }
  }
  return `${url.protocol}//${url.host}`;
}

// Opens `url` in the system browser. Settles once the browser has been asked
// or the failure has been reported; never fails.
export async function openExternal(url) {
  try {
    await host.openInBrowser(url);
  } catch (err) {
    // A link that silently does nothing looks broken, so a refusal is shown.
    console.error("Quellin PDF: could not open", url, err);
    await showMessage(`Couldn't open your browser for:\n${url}`, "error");
  }
}

export function interceptExternalAnchor(ev, pageUrl = window.location.href) {
  let anchor;
  try {
    anchor = ev.target.closest("a[href]");
  } catch {
    // Text nodes and other targets that are not elements.
    return;
  }
  if (!anchor) {
    return;
  }
  let url;
  try {
    url = new URL(anchor.getAttribute("href"), pageUrl);
  } catch {
    return;
  }
  if (originOf(url) === originOf(new URL(pageUrl))) {
    // Links within the viewer: pages, outline destinations, "#" links with
    // handlers of their own, the application's own dialogs.
    return;
  }
  ev.preventDefault();
  ev.stopImmediatePropagation();
  openExternal(url.href);
}

// Installs the document-level listeners, in the capture phase so they run
// before any handler inside the page, pdf.js's included.
export function installLinkInterceptors() {
  document.addEventListener("click", (ev) => interceptExternalAnchor(ev), true);
  document.addEventListener(
    "auxclick",
    (ev) => {
      // The middle button would otherwise ask for a new window.
      if (ev.button === 1) {
        interceptExternalAnchor(ev);
      }
    },
    true,
  );
}
