// A small stand-in for the browser DOM, enough for the page modules' unit
// tests: elements with attributes, classes, text and children; events with
// capture, target and bubble phases; `dialog` elements with modal show and
// close. It is installed as the globals `window` and `document`.

class FakeEvent {
  constructor(type, init = {}) {
    this.type = type;
    this.bubbles = init.bubbles ?? false;
    this.cancelable = init.cancelable ?? false;
    Object.assign(this, init);
    this.defaultPrevented = false;
    this.target = null;
    this.currentTarget = null;
    this.stopped = false;
    this.stoppedImmediately = false;
  }

  preventDefault() {
    if (this.cancelable) {
      this.defaultPrevented = true;
    }
  }

  stopPropagation() {
    this.stopped = true;
  }

  stopImmediatePropagation() {
    this.stopped = true;
    this.stoppedImmediately = true;
  }
}

class FakeTarget {
  constructor() {
    this.listeners = [];
  }

  addEventListener(type, fn, options = false) {
    const capture = typeof options === "boolean" ? options : Boolean(options?.capture);
    if (!this.listeners.some((l) => l.type === type && l.fn === fn && l.capture === capture)) {
      this.listeners.push({ type, fn, capture });
    }
  }

  removeEventListener(type, fn, options = false) {
    const capture = typeof options === "boolean" ? options : Boolean(options?.capture);
    this.listeners = this.listeners.filter(
      (l) => !(l.type === type && l.fn === fn && l.capture === capture),
    );
  }

  // The chain of targets an event travels through, target first.
  eventPath() {
    return [this];
  }

  dispatchEvent(event) {
    event.target = this;
    const path = this.eventPath();
    const run = (node, phase) => {
      event.currentTarget = node;
      for (const l of [...node.listeners]) {
        if (
          l.type !== event.type ||
          (phase === "capture" && !l.capture) ||
          (phase === "bubble" && l.capture)
        ) {
          continue;
        }
        l.fn.call(node, event);
        if (event.stoppedImmediately) {
          return;
        }
      }
    };
    for (let i = path.length - 1; i > 0 && !event.stopped; i--) {
      run(path[i], "capture");
    }
    if (!event.stopped) {
      run(path[0], "target");
    }
    for (let i = 1; i < path.length && event.bubbles && !event.stopped; i++) {
      run(path[i], "bubble");
    }
    return !event.defaultPrevented;
  }
}

class FakeText {
  constructor(data) {
    this.nodeType = 3;
    this.data = String(data);
    this.parentNode = null;
  }

  get textContent() {
    return this.data;
  }
}

class FakeClassList {
  constructor(element) {
    this.element = element;
  }

  get names() {
    return this.element.className.split(/\s+/).filter(Boolean);
  }

  contains(name) {
    return this.names.includes(name);
  }

  add(...names) {
    this.element.className = [...new Set([...this.names, ...names])].join(" ");
  }

  remove(...names) {
    this.element.className = this.names.filter((n) => !names.includes(n)).join(" ");
  }

  toggle(name, force) {
    const on = force ?? !this.contains(name);
    if (on) {
      this.add(name);
    } else {
      this.remove(name);
    }
    return on;
  }
}

// Properties that reflect an attribute of the same name.
const REFLECTED = ["id", "type", "title", "src", "alt", "href", "role"];

class FakeElement extends FakeTarget {
  constructor(document, tagName) {
    super();
    this.ownerDocument = document;
    this.tagName = tagName.toUpperCase();
    this.nodeType = 1;
    this.attributes = new Map();
    this.childNodes = [];
    this.parentNode = null;
    this.classList = new FakeClassList(this);
    this.disabled = false;
    this.open = false;
  }

  get className() {
    return this.attributes.get("class") ?? "";
  }

  set className(value) {
    this.attributes.set("class", String(value));
  }

  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }

  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }

  hasAttribute(name) {
    return this.attributes.has(name);
  }

  removeAttribute(name) {
    this.attributes.delete(name);
  }

  get children() {
    return this.childNodes.filter((n) => n.nodeType === 1);
  }

  get firstChild() {
    return this.childNodes[0] ?? null;
  }

  get firstElementChild() {
    return this.children[0] ?? null;
  }

  get lastElementChild() {
    return this.children.at(-1) ?? null;
  }

  get parentElement() {
    return this.parentNode?.nodeType === 1 ? this.parentNode : null;
  }

  get textContent() {
    return this.childNodes.map((n) => n.textContent).join("");
  }

  set textContent(value) {
    this.replaceChildren(String(value ?? ""));
  }

  get isConnected() {
    let node = this;
    while (node.parentNode) {
      node = node.parentNode;
    }
    return node === this.ownerDocument.documentElement;
  }

  adopt(node) {
    const child = typeof node === "string" ? new FakeText(node) : node;
    child.parentNode?.removeChild?.(child);
    child.parentNode = this;
    return child;
  }

  append(...nodes) {
    for (const node of nodes) {
      if (typeof node === "string" && node === "") {
        continue;
      }
      this.childNodes.push(this.adopt(node));
    }
  }

  appendChild(node) {
    this.append(node);
    return node;
  }

  prepend(...nodes) {
    const adopted = nodes.map((n) => this.adopt(n));
    this.childNodes.unshift(...adopted);
  }

  insertBefore(node, reference) {
    const child = this.adopt(node);
    const index = reference ? this.childNodes.indexOf(reference) : -1;
    if (index === -1) {
      this.childNodes.push(child);
    } else {
      this.childNodes.splice(index, 0, child);
    }
    return node;
  }

  before(node) {
    this.parentNode.insertBefore(node, this);
  }

  removeChild(node) {
    const index = this.childNodes.indexOf(node);
    if (index !== -1) {
      this.childNodes.splice(index, 1);
      node.parentNode = null;
    }
    return node;
  }

  remove() {
    this.parentNode?.removeChild(this);
  }

  replaceChildren(...nodes) {
    for (const child of this.childNodes) {
      child.parentNode = null;
    }
    this.childNodes = [];
    this.append(...nodes);
  }

  contains(node) {
    for (let n = node; n; n = n.parentNode) {
      if (n === this) {
        return true;
      }
    }
    return false;
  }

  eventPath() {
    const path = [];
    for (let n = this; n; n = n.parentNode) {
      path.push(n);
    }
    if (path.at(-1) === this.ownerDocument.documentElement) {
      path.push(this.ownerDocument, this.ownerDocument.defaultView);
    }
    return path;
  }

  // Simple selectors only: "tag", ".class", "#id", "tag.class", an attribute
  // test ([name="value"] or [name~="value"]), and a descendant chain of those
  // separated by spaces.
  matches(selector) {
    const m = /^([a-z0-9]*)((?:[.#][\w-]+)*)(?:\[([\w-]+)(~?)="([^"]*)"\])?$/i.exec(
      selector.trim(),
    );
    if (!m) {
      throw new Error(`fake-dom: unsupported selector ${selector}`);
    }
    if (m[1] && m[1].toUpperCase() !== this.tagName) {
      return false;
    }
    for (const part of m[2].match(/[.#][\w-]+/g) ?? []) {
      if (part[0] === "." ? !this.classList.contains(part.slice(1)) : this.id !== part.slice(1)) {
        return false;
      }
    }
    if (m[3]) {
      const value = this.getAttribute(m[3]);
      return m[4] ? (value ?? "").split(/\s+/).includes(m[5]) : value === m[5];
    }
    return true;
  }

  querySelectorAll(selector) {
    const parts = selector.trim().split(/\s+/);
    const out = [];
    const walk = (node) => {
      for (const child of node.children) {
        if (child.matches(parts.at(-1))) {
          let ok = true;
          let ancestor = child.parentElement;
          for (let i = parts.length - 2; i >= 0 && ok; i--) {
            while (ancestor && ancestor !== this && !ancestor.matches(parts[i])) {
              ancestor = ancestor.parentElement;
            }
            ok = Boolean(ancestor) && ancestor !== this;
            ancestor = ancestor?.parentElement;
          }
          if (ok) {
            out.push(child);
          }
        }
        walk(child);
      }
    };
    walk(this);
    return out;
  }

  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }

  click() {
    if (this.disabled) {
      return;
    }
    this.dispatchEvent(new FakeEvent("click", { bubbles: true, cancelable: true, button: 0 }));
  }

  focus() {
    this.ownerDocument.activeElement = this;
  }

  // dialog elements
  showModal() {
    if (this.open) {
      throw new Error("InvalidStateError: the dialog is already open");
    }
    this.open = true;
  }

  close() {
    if (this.open) {
      this.open = false;
      this.dispatchEvent(new FakeEvent("close"));
    }
  }
}

for (const name of REFLECTED) {
  Object.defineProperty(FakeElement.prototype, name, {
    get() {
      return this.getAttribute(name) ?? "";
    },
    set(value) {
      this.setAttribute(name, value);
    },
  });
}

class FakeDocument extends FakeTarget {
  constructor(window) {
    super();
    this.defaultView = window;
    this.documentElement = new FakeElement(this, "html");
    this.body = new FakeElement(this, "body");
    this.documentElement.append(this.body);
    this.activeElement = this.body;
  }

  createElement(tagName) {
    return new FakeElement(this, tagName);
  }

  createTextNode(data) {
    return new FakeText(data);
  }

  getElementById(id) {
    const walk = (node) => {
      for (const child of node.children) {
        if (child.id === id) {
          return child;
        }
        const found = walk(child);
        if (found) {
          return found;
        }
      }
      return null;
    };
    return walk(this.documentElement);
  }

  querySelector(selector) {
    return this.documentElement.querySelector(selector);
  }

  querySelectorAll(selector) {
    return this.documentElement.querySelectorAll(selector);
  }

  eventPath() {
    return [this, this.defaultView];
  }
}

class FakeWindow extends FakeTarget {
  constructor() {
    super();
    this.document = new FakeDocument(this);
  }
}

// Installs a fresh window and document as globals and returns the window.
export function installDom() {
  const window = new FakeWindow();
  globalThis.window = window;
  globalThis.document = window.document;
  globalThis.Event = FakeEvent;
  return window;
}

// Dispatches a bubbling, cancelable event of `type` at `target`, with extra
// fields (key, button, ...); returns the event.
export function fire(target, type, fields = {}) {
  const event = new FakeEvent(type, { bubbles: true, cancelable: true, ...fields });
  target.dispatchEvent(event);
  return event;
}

export { FakeEvent };
