// What the feature modules use of the DOM beyond tests/web/lib/fake-dom.mjs:
// replaceWith, select, style, getBoundingClientRect, createElementNS and blur.
// Installed on the fake's element prototype after installDom().

import { FakeEvent } from "./fake-dom.mjs";

export function installDomExtras({ width = 1100, height = 800, menuSize = [190, 120] } = {}) {
  const proto = Object.getPrototypeOf(document.createElement("div"));
  proto.replaceWith = function (node) {
    this.parentNode.insertBefore(node, this);
    this.remove();
  };
  proto.select = function () {
    this.selected = true;
  };
  proto.getBoundingClientRect = function () {
    return { left: 0, top: 0, width: menuSize[0], height: menuSize[1] };
  };
  Object.defineProperty(proto, "style", {
    get() {
      this._style ??= {};
      return this._style;
    },
  });
  const focus = proto.focus;
  proto.focus = function () {
    const previous = this.ownerDocument.activeElement;
    if (previous && previous !== this) {
      previous.dispatchEvent(new FakeEvent("blur"));
    }
    focus.call(this);
  };
  document.createElementNS = (ns, tag) => document.createElement(tag);
  window.innerWidth = width;
  window.innerHeight = height;
}
