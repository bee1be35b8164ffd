// Fills the viewer's static labels into its page at build time.
//
// The viewer names each label of its markup by a message id
// (`data-l10n-id`) and fills in the English text at run time: it fetches and
// parses its message file and rewrites some two hundred elements, on the
// page's main thread, while that thread is starting the first document.
// For every element whose message is plain text (no variables, selectors or
// markup), this writes the text and attributes into the markup exactly as the
// viewer's localisation would, and drops the element's message id, so the
// viewer leaves it alone. Everything else keeps its id and is translated at
// run time as before: elements with arguments (`data-l10n-args`), messages
// the simple reader below does not take, attributes the localisation would
// not set on that element, and elements that are not empty where the message
// has text.

// Attributes the viewer's localisation (Fluent's DOM overlay) sets from a
// message: these for any element, and the ones listed per element.
const GLOBAL_ATTRIBUTES = ["title", "aria-description", "aria-label", "aria-valuetext"];
const ELEMENT_ATTRIBUTES = {
  a: ["download"],
  area: ["download", "alt"],
  input: ["alt", "placeholder"],
  menuitem: ["label"],
  menu: ["label"],
  optgroup: ["label"],
  option: ["label"],
  track: ["label"],
  img: ["alt"],
  textarea: ["placeholder"],
  th: ["abbr"],
};

function localizable(tag, name) {
  return GLOBAL_ATTRIBUTES.includes(name) || (ELEMENT_ATTRIBUTES[tag] ?? []).includes(name);
}

// The plain messages of a Fluent file: id -> { value, attributes }, where
// value is the text or null and attributes a Map of name -> text. A message
// with a placeable, a text over several lines or anything else this reader
// does not know is left out.
export function plainMessages(ftl) {
  const messages = new Map();
  let current = null;
  let plain = false;
  const finish = () => {
    if (current && plain) {
      messages.set(current.id, { value: current.value, attributes: current.attributes });
    }
    current = null;
  };
  for (const line of ftl.split(/\r?\n/)) {
    if (line.trim() === "") {
      continue;
    }
    if (line.startsWith("#")) {
      finish();
      continue;
    }
    const message = /^([a-zA-Z][\w-]*) *=(.*)$/.exec(line);
    if (message) {
      finish();
      const value = message[2].trim();
      current = { id: message[1], value: value === "" ? null : value, attributes: new Map() };
      plain = true;
      continue;
    }
    if (!/^\s/.test(line)) {
      // A term (-name) or something else at the top level.
      finish();
      continue;
    }
    if (!current) {
      continue;
    }
    const attribute = /^\s+\.([a-zA-Z][\w-]*) *=(.*)$/.exec(line);
    if (attribute && attribute[2].trim() !== "") {
      current.attributes.set(attribute[1], attribute[2].trim());
    } else {
      // A continued text or a variant: not plain.
      plain = false;
    }
  }
  finish();
  for (const [id, { value, attributes }] of messages) {
    const texts = [value ?? "", ...attributes.values()];
    // Placeables, and text the overlay would read as markup.
    if (texts.some((text) => /[{}<&]/.test(text)) || (value === null && attributes.size === 0)) {
      messages.delete(id);
    }
  }
  return messages;
}

const escapeText = (text) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escapeAttribute = (text) => escapeText(text).replace(/"/g, "&quot;");

const ATTRIBUTE = /\s+([^\s"'<>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/y;
const TAG_END = /\s*(\/?)>/y;

// One start tag at `at` ("<name ..."): its name, attributes (each with the
// span of its text) and end, or null when it is not one this reader knows.
function readStartTag(html, at) {
  const name = /^<([a-zA-Z][\w-]*)/.exec(html.slice(at, at + 64));
  if (!name) {
    return null;
  }
  const attributes = [];
  let pos = at + name[0].length;
  for (;;) {
    TAG_END.lastIndex = pos;
    const end = TAG_END.exec(html);
    if (end) {
      return {
        from: at,
        tag: name[1].toLowerCase(),
        attributes,
        attributesEnd: pos,
        selfClosing: end[1] === "/",
        end: TAG_END.lastIndex,
      };
    }
    ATTRIBUTE.lastIndex = pos;
    const attribute = ATTRIBUTE.exec(html);
    if (!attribute) {
      return null;
    }
    attributes.push({
      name: attribute[1].toLowerCase(),
      value: attribute[2] ?? attribute[3] ?? attribute[4] ?? "",
      from: pos,
      to: ATTRIBUTE.lastIndex,
    });
    pos = ATTRIBUTE.lastIndex;
  }
}

// The start tag rewritten with the message's attributes, or null when the
// message cannot be baked into this element.
function bakedStartTag(html, start, message) {
  const { tag, attributes } = start;
  if (attributes.some((a) => a.name === "data-l10n-args" || a.name === "data-l10n-attrs")) {
    return null;
  }
  if ([...message.attributes.keys()].some((name) => !localizable(tag, name))) {
    return null;
  }
  // The overlay sets an input's value, not its text; leave those to it.
  if (message.value !== null && tag === "input") {
    return null;
  }
  // The overlay drops localizable attributes the message does not set, and
  // replaces those it sets.
  const kept = attributes
    .filter((a) => a.name !== "data-l10n-id" && !localizable(tag, a.name))
    .map((a) => html.slice(a.from, a.to));
  for (const [name, value] of message.attributes) {
    kept.push(` ${name}="${escapeAttribute(value)}"`);
  }
  return (
    html.slice(start.from, start.from + 1 + tag.length) +
    kept.join("") +
    html.slice(start.attributesEnd, start.end)
  );
}

// Elements whose content is text, not markup.
const RAW_TEXT = new Set(["script", "style", "textarea", "title"]);

// `html` with every static label baked in; `baked` counts the elements.
export function bakeLabels(html, ftl) {
  const messages = plainMessages(ftl);
  let out = "";
  let copied = 0;
  let baked = 0;
  const lower = html.toLowerCase();
  const marker = /<!--|<[a-zA-Z]/g;
  let match;
  while ((match = marker.exec(html))) {
    if (match[0] === "<!--") {
      const close = html.indexOf("-->", match.index + 4);
      marker.lastIndex = close < 0 ? html.length : close + 3;
      continue;
    }
    const start = readStartTag(html, match.index);
    if (!start) {
      continue;
    }
    marker.lastIndex = start.end;
    if (RAW_TEXT.has(start.tag) && !start.selfClosing) {
      const close = lower.indexOf(`</${start.tag}`, start.end);
      marker.lastIndex = close < 0 ? html.length : close;
    }
    const id = start.attributes.find((a) => a.name === "data-l10n-id")?.value;
    const message = id === undefined ? undefined : messages.get(id);
    if (!message) {
      continue;
    }
    const tag = bakedStartTag(html, start, message);
    if (tag === null) {
      continue;
    }
    let content = "";
    let resume = start.end;
    if (message.value !== null) {
      // Only an element with nothing in it takes the text.
      const close = new RegExp(`\\s*</${start.tag}\\s*>`, "iy");
      close.lastIndex = start.end;
      if (start.selfClosing || !close.exec(html)) {
        continue;
      }
      content = escapeText(message.value);
      resume = html.indexOf("<", start.end);
    }
    out += html.slice(copied, start.from) + tag + content;
    copied = resume;
    marker.lastIndex = resume;
    baked++;
  }
  return { html: out + html.slice(copied), baked };
}
