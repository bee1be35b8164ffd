// Rewrites of the viewer's style sheet (pdf.js's viewer.css) for this web
// view. Each one names an exact text of the pinned viewer; the build stops
// when it is not there exactly once, so that a new viewer version is looked
// at again rather than shipped half rewritten.

// `:has()` with the nesting selector inside (`.a:has(> &.b)`) stands for
// `:has(> :is(PARENT SELECTOR).b)`. WebKit then checks the rule again for
// every element added to the document anywhere: some 60 µs an element here,
// so that the Bookmarks panel of a document with 20,000 bookmarks froze the
// window for five seconds. The same rules, written out without `&`, cost
// nothing measurable. Each is moved out of its nesting to the end of the
// sheet, where it is as specific as before and still wins.
export const REWRITES = [
  {
    // The find field's spinner while a search runs.
    nested:
      ".loadingInput:has(>&[data-status=pending]):after{display:inline;visibility:visible;inset-inline-end:calc(var(--input-horizontal-padding) + 1px)}",
    flat: "#findbar #findInputContainer .loadingInput:has(>#findInput[data-status=pending]):after{display:inline;visibility:visible;inset-inline-end:calc(var(--input-horizontal-padding) + 1px)}",
  },
  {
    // The page number field's spinner while the page labels load.
    nested:
      ".loadingInput:has(>&.loading):after{display:inline;visibility:visible;transition-property:visibility;transition-delay:var(--loading-icon-delay)}",
    flat: ".loadingInput:has(>#pageNumber.loading):after{display:inline;visibility:visible;transition-property:visibility;transition-delay:var(--loading-icon-delay)}",
  },
];

export function rewriteViewerCss(text, rewrites = REWRITES) {
  let out = text;
  const appended = [];
  for (const { nested, flat } of rewrites) {
    const count = out.split(nested).length - 1;
    if (count !== 1) {
      throw new Error(`viewer.css: expected one "${nested}", found ${count}`);
    }
    out = out.replace(nested, "");
    appended.push(flat);
  }
  return appended.length > 0 ? `${out.replace(/\s*$/, "")}\n${appended.join("\n")}\n` : out;
}
