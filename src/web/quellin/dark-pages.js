// Dark Pages: the pages in the viewer drawn light on dark for reading at
// night, photographs and other images kept as they are.
//
// The page canvases keep pdf.js's ordinary drawing; a style filter shows them
// inverted with their hues turned back, so text and line art read light on
// dark in their own colours. Over each canvas lies a second canvas holding
// only the page's images, copied unfiltered from the page canvas within the
// outlines pdf.js records for them, so photographs show their true pixels.
// Nothing of the document changes: printing draws its own pages, saving
// writes the document's data, and the Pages panel's thumbnails are not
// touched.
//
// The setting is kept per document with pdf.js's view history (the
// document's place, zoom and rotation), so it comes back with the document,
// also after a restart.

import { viewerApp, whenViewerReady } from "./viewer.js";

export const DARK_PAGES_CLASS = "qn-dark-pages";
export const DARK_IMAGES_CLASS = "qn-dark-images";
const STORE_KEY = "quellinDarkPages";
// pdf.js records where a page's images lie while this option is not -1; a
// size no image reaches keeps it from adding its right-click placeholders.
const RECORD_IMAGES = 1e9;

let enabled = false;

export function darkPagesOn() {
  return enabled;
}

const pageViews = (app) => app?.pdfViewer?._pages ?? [];

function viewerElement() {
  return document.getElementById("viewer");
}

// Draws the page's images, unfiltered, over its filtered canvas.
export function drawImagesOver(pageView) {
  const canvas = pageView?.canvas;
  const wrapper = canvas?.parentElement;
  if (!wrapper) {
    return;
  }
  wrapper.querySelector(`:scope > .${DARK_IMAGES_CLASS}`)?.remove();
  const coords = pageView.imageCoordinates ?? pageView.pdfPage?.imageCoordinates;
  if (!enabled || !coords?.length || !canvas.width || !canvas.height) {
    return;
  }
  const overlay = document.createElement("canvas");
  overlay.className = DARK_IMAGES_CLASS;
  overlay.width = canvas.width;
  overlay.height = canvas.height;
  overlay.setAttribute("aria-hidden", "true");
  const ctx = overlay.getContext("2d");
  const { width, height } = canvas;
  ctx.beginPath();
  // Each image is a parallelogram given by three corners, as fractions of
  // the canvas: p1, p2 (p1's neighbour along the image's height) and p3
  // (along its width).
  for (let i = 0; i + 5 < coords.length; i += 6) {
    const [x1, y1, x2, y2, x3, y3] = Array.from(
      coords.subarray?.(i, i + 6) ?? coords.slice(i, i + 6),
    );
    ctx.moveTo(x1 * width, y1 * height);
    ctx.lineTo(x2 * width, y2 * height);
    ctx.lineTo((x2 + x3 - x1) * width, (y2 + y3 - y1) * height);
    ctx.lineTo(x3 * width, y3 * height);
    ctx.closePath();
  }
  ctx.clip();
  ctx.drawImage(canvas, 0, 0);
  wrapper.append(overlay);
}

function removeOverlays() {
  for (const overlay of document.querySelectorAll(`#viewer .${DARK_IMAGES_CLASS}`)) {
    overlay.remove();
  }
}

// Asks pdf.js to record image outlines from now on; pages drawn without them
// are drawn again.
function trackImages(app) {
  const viewer = app.pdfViewer;
  if (!viewer) {
    return;
  }
  viewer.imagesRightClickMinSize = RECORD_IMAGES;
  let redraw = false;
  for (const pageView of pageViews(app)) {
    pageView.imagesRightClickMinSize = RECORD_IMAGES;
    if (pageView.canvas && !pageView.imageCoordinates) {
      redraw = true;
    } else {
      drawImagesOver(pageView);
    }
  }
  if (redraw) {
    viewer.refresh();
  }
}

function apply(app) {
  viewerElement()?.classList.toggle(DARK_PAGES_CLASS, enabled);
  if (enabled) {
    trackImages(app);
  } else {
    removeOverlays();
  }
}

// Turns Dark Pages on or off for the document in the viewer and keeps the
// choice with its view history.
export async function setDarkPages(on) {
  const app = await whenViewerReady();
  enabled = Boolean(on);
  apply(app);
  try {
    await app.store?.set(STORE_KEY, enabled);
  } catch (err) {
    console.error("Quellin PDF: could not keep the Dark Pages setting", err);
  }
}

export function toggleDarkPages() {
  if (!viewerApp()?.pdfDocument) {
    return Promise.resolve();
  }
  return setDarkPages(!enabled);
}

export function installDarkPages() {
  whenViewerReady()
    .then((app) => {
      const bus = app.eventBus;
      // Each document brings its own setting.
      bus.on("pagesinit", async () => {
        const store = app.store;
        const on = await Promise.resolve(store?.get(STORE_KEY, false)).then(Boolean, () => false);
        if (store === app.store) {
          enabled = on;
          apply(app);
        }
      });
      // A detail canvas (drawn over part of the page at high zoom) goes
      // under the overlay, which is drawn again on top.
      bus.on("pagerendered", ({ source, pageNumber, isDetailView }) => {
        if (enabled) {
          drawImagesOver(isDetailView ? app.pdfViewer.getPageView(pageNumber - 1) : source);
        }
      });
      // Outlines recorded at another rotation no longer fit the canvas.
      bus.on("rotationchanging", () => {
        for (const pageView of pageViews(app)) {
          pageView.imageCoordinates = null;
          if (pageView.pdfPage) {
            pageView.pdfPage.imageCoordinates = null;
          }
        }
      });
    })
    .catch((err) => console.error("Quellin PDF: failed to connect Dark Pages", err));
}
