import { host } from "./host.js";

// The pages of a document that goes away give up their pictures at once.
//
// When the viewer closes or replaces a document it drops that document's page
// views and leaves their canvases to the garbage collector. Anything that
// still holds a view then keeps its full-size page picture alive: closing
// tabs in quick succession, each just opened and still drawing, has left a
// window holding hundreds of megabytes of such pictures. Each view is reset
// as its document goes, which empties its canvas whoever still holds it, and
// the host is told it can give the freed memory back.
export function releasePagesOnClose(app) {
  app.eventBus.on("pagesdestroy", () => {
    const viewer = app.pdfViewer;
    const count = viewer?.pagesCount ?? 0;
    for (let i = 0; i < count; i++) {
      try {
        viewer.getPageView(i)?.destroy();
      } catch (err) {
        console.error("Quellin PDF: failed to release a page's picture", err);
      }
    }
    host.releaseFreedMemory();
  });
}
