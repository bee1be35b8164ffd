// Tagged documents for screen readers. pdf.js lays a tagged PDF's structure
// over each page (headings with their level, paragraphs, figures with their
// alternative text) and ties each structure element to its text in the text
// layer with aria-owns. This web view does not move owned objects under
// their owner in the accessibility tree, so a heading would stand there
// without words, and a screen reader's list of headings would be empty
// lines. Each heading is therefore also labelled by the text it owns; the
// text layer, which keeps the reading order, is left as it is.

const VIEWER_ID = "viewer";

// Gives every heading in `root` (itself included) that owns text and has no
// label of its own the owned text as its label. Returns how many it named.
export function nameHeadings(root) {
  let named = 0;
  const visit = (element) => {
    if (
      element.getAttribute("role") === "heading" &&
      element.getAttribute("aria-owns") &&
      !element.hasAttribute("aria-labelledby") &&
      !element.hasAttribute("aria-label")
    ) {
      element.setAttribute("aria-labelledby", element.getAttribute("aria-owns"));
      named += 1;
    }
    for (const child of element.children) {
      visit(child);
    }
  };
  if (root?.nodeType === 1) {
    visit(root);
  }
  return named;
}

// Names the headings of every structure layer pdf.js adds to the viewer
// from now on.
export function installHeadingNames() {
  const viewer = globalThis.document?.getElementById(VIEWER_ID);
  if (!viewer || typeof MutationObserver !== "function") {
    return null;
  }
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        nameHeadings(node);
      }
    }
  });
  observer.observe(viewer, { childList: true, subtree: true });
  return observer;
}
