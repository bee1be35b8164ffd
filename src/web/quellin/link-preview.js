// Link previews and link history. Resting the pointer on a link inside the
// document (a table of contents entry, a citation, a figure reference, an
// outline entry) for a moment shows where it leads: the destination's part of
// its page, drawn at reading size in a small pop-up. A web link shows its
// address. Moving away or Escape hides the pop-up; a click still follows the
// link. Every followed link leaves the place it was followed from in the
// active tab's history, which Alt+Left and Alt+Right walk back and forth.

import { PlaceHistory, destinationXY, parseLinkHref } from "./find-logic.js";
import { activeTab, onChrome, tabs } from "./tabs.js";
import { viewerApp, whenViewerReady } from "./viewer.js";

export const PREVIEW_ID = "qnLinkPreview";
export const HOVER_DELAY_MS = 400;
const WEB_ADDRESS = /^(https?|ftp|mailto):/i;
// The pop-up's drawing area, in CSS pixels.
const PREVIEW_WIDTH = 560;
const PREVIEW_HEIGHT = 240;
// How much of the page shows above and left of the destination point.
const LEAD = 16;

const places = new PlaceHistory();
let popup = null;
let hovered = null;
let timer = null;
let renderTask = null;
let showing = 0;

// ---- Which anchors preview -----------------------------------------------

// What an anchor leads to: { internal } with the parsed destination,
// { web } with an address, or null for anything else.
export function linkTarget(anchor, baseUrl = viewerApp()?.pdfLinkService?.baseUrl ?? "") {
  if (!anchor?.closest?.("#viewer .annotationLayer, #outlinesView")) {
    return null;
  }
  const href = anchor.getAttribute("href") ?? "";
  if (WEB_ADDRESS.test(href)) {
    return { web: href };
  }
  const hash = href.indexOf("#");
  const base = hash >= 0 ? href.slice(0, hash) : href;
  if (hash < 0 || (base && base !== baseUrl)) {
    return null;
  }
  const internal = parseLinkHref(href);
  return internal ? { internal } : null;
}

// ---- Drawing a destination -----------------------------------------------

// The page number and explicit destination a parsed link leads to.
async function resolveDestination(pdfDocument, internal) {
  if (internal.page) {
    return { pageNumber: internal.page, dest: null };
  }
  const dest = internal.named
    ? await pdfDocument.getDestination(internal.named)
    : internal.explicit;
  if (!Array.isArray(dest)) {
    return null;
  }
  const [ref] = dest;
  let pageNumber = null;
  if (ref && typeof ref === "object") {
    pageNumber = pdfDocument.cachedPageNumber?.(ref) ?? (await pdfDocument.getPageIndex(ref)) + 1;
  } else if (Number.isInteger(ref)) {
    pageNumber = ref + 1;
  }
  return pageNumber ? { pageNumber, dest } : null;
}

// Draws the part of page `pageNumber` that `dest` shows into `canvas`.
async function drawRegion(app, canvas, pageNumber, dest, token) {
  const page = await app.pdfDocument.getPage(pageNumber);
  if (token !== showing) {
    return;
  }
  const ratio = globalThis.devicePixelRatio || 1;
  // The reader's own zoom, kept within a range where text reads well.
  const scale = Math.min(1.5, Math.max(1, app.pdfViewer?.currentScale || 1));
  const viewport = page.getViewport({
    scale: scale * (4 / 3) * ratio,
    rotation: app.pdfViewer?.pagesRotation ?? 0,
  });
  const { x, y } = destinationXY(dest);
  const [vx, vy] = viewport.convertToViewportPoint(x ?? page.view[0], y ?? page.view[3]);
  const width = Math.round(Math.min(PREVIEW_WIDTH, window.innerWidth - 40) * ratio);
  const height = Math.round(PREVIEW_HEIGHT * ratio);
  const clamp = (v, max) => Math.max(0, Math.min(v, Math.max(0, max)));
  const left = x === null ? (viewport.width - width) / 2 : vx - LEAD * ratio;
  const ox = clamp(left, viewport.width - width);
  const oy = clamp(vy - LEAD * ratio, viewport.height - height);
  canvas.width = width;
  canvas.height = height;
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
  renderTask = page.render({
    canvas,
    viewport,
    transform: [1, 0, 0, 1, -ox, -oy],
    background: "white",
  });
  try {
    await renderTask.promise;
  } catch (err) {
    if (err?.name !== "RenderingCancelledException") {
      throw err;
    }
  } finally {
    renderTask = null;
  }
}

// ---- The pop-up ----------------------------------------------------------

function ensurePopup() {
  if (!popup) {
    popup = document.createElement("div");
    popup.id = PREVIEW_ID;
    popup.className = "qn-link-preview";
    popup.setAttribute("role", "tooltip");
    popup.hidden = true;
    document.body.append(popup);
  }
  return popup;
}

function place(anchor) {
  const rect = anchor.getBoundingClientRect();
  const box = popup.getBoundingClientRect();
  const below = rect.bottom + 8;
  const top =
    below + box.height <= window.innerHeight - 8 ? below : Math.max(8, rect.top - 8 - box.height);
  const left = Math.max(8, Math.min(rect.left, window.innerWidth - box.width - 8));
  popup.style.top = `${Math.round(top)}px`;
  popup.style.left = `${Math.round(left)}px`;
}

export function hidePreview() {
  clearTimeout(timer);
  timer = null;
  hovered = null;
  showing += 1;
  renderTask?.cancel();
  renderTask = null;
  if (popup) {
    popup.hidden = true;
    popup.replaceChildren();
  }
}

export function previewShown() {
  return Boolean(popup && !popup.hidden);
}

async function showPreview(anchor, target) {
  const app = viewerApp();
  const token = ++showing;
  ensurePopup();
  popup.replaceChildren();
  popup.classList.toggle("qn-link-preview-web", Boolean(target.web));
  if (target.web) {
    const address = document.createElement("div");
    address.className = "qn-link-preview-address";
    address.textContent = target.web;
    popup.append(address);
    popup.hidden = false;
    place(anchor);
    return;
  }
  if (!app?.pdfDocument) {
    return;
  }
  const resolved = await resolveDestination(app.pdfDocument, target.internal).catch(() => null);
  if (token !== showing || !resolved) {
    return;
  }
  const caption = document.createElement("div");
  caption.className = "qn-link-preview-caption";
  caption.textContent = `Page ${resolved.pageNumber}`;
  const canvas = document.createElement("canvas");
  canvas.className = "qn-link-preview-page";
  popup.append(caption, canvas);
  try {
    await drawRegion(app, canvas, resolved.pageNumber, resolved.dest, token);
  } catch (err) {
    console.error("Quellin PDF: could not draw the link preview", err);
    return;
  }
  if (token !== showing) {
    return;
  }
  popup.hidden = false;
  place(anchor);
}

function onPointerOver(event) {
  const anchor = event.target?.closest?.("a[href]");
  if (anchor === hovered) {
    return;
  }
  hidePreview();
  const target = anchor ? linkTarget(anchor) : null;
  if (!target) {
    return;
  }
  hovered = anchor;
  timer = setTimeout(() => {
    timer = null;
    showPreview(anchor, target).catch((err) =>
      console.error("Quellin PDF: link preview failed", err),
    );
  }, HOVER_DELAY_MS);
}

function onPointerOut(event) {
  if (!hovered) {
    return;
  }
  const to = event.relatedTarget;
  if (to && hovered.contains(to)) {
    return;
  }
  hidePreview();
}

// ---- Link history ---------------------------------------------------------

function currentPlace(app) {
  const location = app.pdfViewer?._location;
  return location
    ? { pageNumber: location.pageNumber, left: location.left, top: location.top }
    : { pageNumber: app.page, left: null, top: null };
}

function goTo(app, placeToGo) {
  app.pdfViewer.scrollPageIntoView({
    pageNumber: placeToGo.pageNumber,
    destArray: [null, { name: "XYZ" }, placeToGo.left, placeToGo.top, null],
    allowNegativeOffset: true,
  });
}

function walk(direction) {
  const app = viewerApp();
  const tab = activeTab();
  if (!app?.pdfDocument || !tab) {
    return false;
  }
  const here = currentPlace(app);
  const there = direction < 0 ? places.back(tab.id, here) : places.forward(tab.id, here);
  if (!there) {
    return false;
  }
  goTo(app, there);
  return true;
}

export const goBack = () => walk(-1);
export const goForward = () => walk(1);

// Every link followed in the document leaves its starting place behind.
function recordFollowedLinks(app) {
  const linkService = app.pdfLinkService;
  if (!linkService || linkService.quellinRecordsPlaces) {
    return;
  }
  const follow = linkService.goToDestination.bind(linkService);
  linkService.goToDestination = (dest) => {
    const tab = activeTab();
    if (tab && app.pdfDocument) {
      places.followed(tab.id, currentPlace(app));
    }
    hidePreview();
    return follow(dest);
  };
  linkService.quellinRecordsPlaces = true;
}

export function installLinkPreviews() {
  document.addEventListener("pointerover", onPointerOver, true);
  document.addEventListener("pointerout", onPointerOut, true);
  document.addEventListener("pointerdown", () => hidePreview(), true);
  window.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Escape" && (previewShown() || timer)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        hidePreview();
      }
    },
    true,
  );
  window.addEventListener("scroll", () => hidePreview(), true);
  whenViewerReady()
    .then((app) => {
      recordFollowedLinks(app);
      app.eventBus.on("pagesinit", () => hidePreview());
    })
    .catch((err) => console.error("Quellin PDF: failed to connect link previews", err));
  // Closed tabs take their places with them.
  onChrome(() => {
    const open = new Set(tabs.map((t) => t.id));
    for (const id of places.tabIds()) {
      if (!open.has(id)) {
        places.forget(id);
      }
    }
  });
}
