import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";
import { fileURLToPath } from "node:url";

import { bakeLabels, plainMessages } from "../../tools/bake-labels.mjs";

const FTL = `# A comment
## A group comment
plain-label = Zoom In
plain-button =
    .title = Zoom In (Ctrl++)
    .aria-label = Zoom in
both = Open
    .title = Open File
quoted =
    .title = Say "A" > B
args-value = of { $pagesCount }
selector =
    { $count ->
        [one] One match
       *[other] { $count } matches
    }
multi-line =
    First line
    second line
-brand = Quellin
markup = Press <kbd>Tab</kbd>
entity = Fish &amp; chips
alt-only =
    .alt = A picture
placeholder =
    .placeholder = Find in document…
`;

test("only plain messages are read: placeables, variants, continued lines, terms and markup are left out", () => {
  const messages = plainMessages(FTL);
  assert.deepEqual([...messages.keys()].sort(), [
    "alt-only",
    "both",
    "placeholder",
    "plain-button",
    "plain-label",
    "quoted",
  ]);
  assert.deepEqual(messages.get("both"), {
    value: "Open",
    attributes: new Map([["title", "Open File"]]),
  });
  assert.equal(messages.get("plain-button").value, null);
});

test("labels are baked as the viewer's localisation would set them, and the rest is left for it", () => {
  const cases = [
    // [markup, expected]
    ['<span data-l10n-id="plain-label"></span>', "<span>Zoom In</span>"],
    [
      '<span\n  class="x"\n  data-l10n-id="plain-label"\n>\n  </span>',
      '<span\n  class="x"\n>Zoom In</span>',
    ],
    [
      '<button id="b" data-l10n-id="plain-button" title="old"><span>Keep</span></button>',
      '<button id="b" title="Zoom In (Ctrl++)" aria-label="Zoom in"><span>Keep</span></button>',
    ],
    ['<a data-l10n-id="both" aria-label="dropped"></a>', '<a title="Open File">Open</a>'],
    [
      '<input type="text" data-l10n-id="placeholder" />',
      '<input type="text" placeholder="Find in document…" />',
    ],
    // Text only goes into an empty element, and never into an input.
    ['<span data-l10n-id="plain-label">Old</span>', '<span data-l10n-id="plain-label">Old</span>'],
    ['<input type="button" data-l10n-id="both" />', '<input type="button" data-l10n-id="both" />'],
    // An attribute the overlay would not set on this element.
    ['<div data-l10n-id="alt-only"></div>', '<div data-l10n-id="alt-only"></div>'],
    ['<img data-l10n-id="alt-only" />', '<img alt="A picture" />'],
    // Arguments, unknown and left-out messages stay for run time.
    [
      '<span data-l10n-id="plain-label" data-l10n-args=\'{"a":1}\'></span>',
      '<span data-l10n-id="plain-label" data-l10n-args=\'{"a":1}\'></span>',
    ],
    ['<span data-l10n-id="args-value"></span>', '<span data-l10n-id="args-value"></span>'],
    ['<span data-l10n-id="missing"></span>', '<span data-l10n-id="missing"></span>'],
    ['<span data-l10n-id="markup"></span>', '<span data-l10n-id="markup"></span>'],
    // Escaped in attributes; comments and script text are not markup.
    ['<b data-l10n-id="quoted"></b>', '<b title="Say &quot;A&quot; &gt; B"></b>'],
    [
      '<!-- <span data-l10n-id="plain-label"></span> -->',
      '<!-- <span data-l10n-id="plain-label"></span> -->',
    ],
    [
      "<script>x = '<span data-l10n-id=\"plain-label\"></span>'</script>",
      "<script>x = '<span data-l10n-id=\"plain-label\"></span>'</script>",
    ],
  ];
  for (const [markup, expected] of cases) {
    assert.equal(bakeLabels(markup, FTL).html, expected, markup);
  }
});

test("the page's own markup keeps its elements and only loses the ids of what was baked", () => {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
  const ftlFile = path.join(
    root,
    "node_modules/ng2-pdfjs-viewer/pdfjs/web/locale/en-US/viewer.ftl",
  );
  const html = fs.readFileSync(path.join(root, "src/web/viewer.html"), "utf8");
  const { html: baked, baked: count } = bakeLabels(html, fs.readFileSync(ftlFile, "utf8"));
  const tags = (text) => [...text.matchAll(/<\/?([a-zA-Z][\w-]*)/g)].map((m) => m[1]).join(" ");
  const ids = (text) => [...text.matchAll(/data-l10n-id="([^"]+)"/g)].length;
  assert.equal(tags(baked), tags(html));
  assert.ok(count > 150, `only ${count} labels baked`);
  assert.equal(ids(baked), ids(html) - count);
});
