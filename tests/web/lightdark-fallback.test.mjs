import assert from "node:assert/strict";
import test from "node:test";

import { generateFallback, pickScheme } from "../../tools/lightdark-fallback.mjs";

const SHEET = `
/* a comment with light-dark(red, blue) is not a declaration */
:root {
  --qn-primary: #1800ad;
  --button-bg: light-dark(var(--qn-primary), #80b4f6);
}
.qn-menu-popup {
  padding: 4px;
  background: light-dark(rgb(249 249 250), rgb(56 56 61));
  border: 1px solid light-dark(rgb(184 184 184), rgb(12 12 13));
}
.qn-bm-btn {
  color: var(--treeitem-color, light-dark(rgb(0 0 0 / 0.8), rgb(255 255 255 / 0.8)));
}
.a, .b {
  color: black;
  & > .c:hover {
    color: light-dark(#111, #eee) !important;
  }
  .d {
    outline-color: light-dark(red, blue);
  }
}
@media (max-width: 840px) {
  .e { fill: light-dark(white, black); }
}
@keyframes pulse {
  from { color: light-dark(red, blue); }
}
`;

test("the fallback sheet repeats only light-dark() declarations, light first, dark under the media query", () => {
  assert.equal(
    generateFallback(SHEET, "quellin.css"),
    `/* Generated from quellin.css by tools/lightdark-fallback.mjs; do not edit by hand.
 * Static light and dark values for web views without CSS light-dark(); link this
 * sheet directly after quellin.css. 7 declarations. */
@supports not (color: light-dark(#000, #fff)) {
  :root {
    --button-bg: var(--qn-primary);
  }
  .qn-menu-popup {
    background: rgb(249 249 250);
    border: 1px solid rgb(184 184 184);
  }
  .qn-bm-btn {
    color: var(--treeitem-color, rgb(0 0 0 / 0.8));
  }
  :is(.a, .b) > .c:hover {
    color: #111 !important;
  }
  :is(.a, .b) .d {
    outline-color: red;
  }
  @media (max-width: 840px) {
    .e {
      fill: white;
    }
  }
  @media (prefers-color-scheme: dark) {
    :root {
      --button-bg: #80b4f6;
    }
    .qn-menu-popup {
      background: rgb(56 56 61);
      border: 1px solid rgb(12 12 13);
    }
    .qn-bm-btn {
      color: var(--treeitem-color, rgb(255 255 255 / 0.8));
    }
    :is(.a, .b) > .c:hover {
      color: #eee !important;
    }
    :is(.a, .b) .d {
      outline-color: blue;
    }
    @media (max-width: 840px) {
      .e {
        fill: black;
      }
    }
  }
}
`,
  );
});

test("pickScheme replaces every light-dark() in a value, nested ones included", () => {
  const cases = [
    ["light-dark(#fff, #000)", "#fff", "#000"],
    [
      "0 0 0 2px light-dark(#fff, #1d1c26), 0 0 0 4px light-dark(red, blue)",
      "0 0 0 2px #fff, 0 0 0 4px red",
      "0 0 0 2px #1d1c26, 0 0 0 4px blue",
    ],
    ["LIGHT-DARK(rgb(1, 2, 3), rgb(4 5 6))", "rgb(1, 2, 3)", "rgb(4 5 6)"],
    ["light-dark(light-dark(a, b), c)", "a", "c"],
    ['light-dark(url("a,).png"), none)', 'url("a,).png")', "none"],
    ["no function here", "no function here", "no function here"],
  ];
  for (const [value, light, dark] of cases) {
    assert.equal(pickScheme(value, 0), light, value);
    assert.equal(pickScheme(value, 1), dark, value);
  }
});
