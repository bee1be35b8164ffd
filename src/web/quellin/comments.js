// Comments: the list of every comment in the document, shown in pdf.js's
// comments sidebar (the sidebar of its comment tool). pdf.js's own list there
// holds only comments of the annotation kinds it can edit and names no
// authors; this one holds every markup annotation with text (notes, text
// boxes, highlights, shapes, stamps, replies, from any author), the comments
// made or changed in this session, each with author, date and text, in page
// order. Choosing one goes to it.
//
// New annotations carry the user's name as their author: the host tells it,
// and the engine reads it from `window.quellinCommentAuthor` when it saves.

import { $ } from "./dom.js";
import { host } from "./host.js";
import { whenViewerReady } from "./viewer.js";

const SIDEBAR_ID = "editorCommentsSidebar";
const PDFJS_LIST_ID = "editorCommentsSidebarList";
const PDFJS_COUNT_ID = "editorCommentsSidebarCount";
const LIST_ID = "qnCommentsList";
const COUNT_ID = "qnCommentsCount";
const TITLE_ID = "qnCommentsTitle";

// The markup annotations of the PDF format: those that can carry a comment.
// Links, form fields, popups and the rest never do.
export const MARKUP_SUBTYPES = new Set([
  "Text",
  "FreeText",
  "Line",
  "Square",
  "Circle",
  "Polygon",
  "PolyLine",
  "Highlight",
  "Underline",
  "Squiggly",
  "StrikeOut",
  "Stamp",
  "Caret",
  "Ink",
  "FileAttachment",
  "Sound",
  "Redact",
]);

let commentAuthor = "";

// Asks the host once for the author name of new comments. Without an answer
// new annotations are saved without an author, as plain pdf.js saves them.
export function requestCommentAuthor() {
  return Promise.resolve()
    .then(() => host.userName())
    .then(
      (name) => {
        if (typeof name === "string" && name.trim() !== "") {
          commentAuthor = name;
          window.quellinCommentAuthor = name;
        }
      },
      () => {},
    );
}

function textOf(annotation) {
  const text = annotation?.contentsObj?.str ?? annotation?.richText?.str ?? "";
  return typeof text === "string" ? text.trim() : "";
}

// Whether an annotation of the file, as pdf.js's `getAnnotations` describes
// it, is a comment: a markup annotation with text.
export function isFileComment(annotation) {
  return MARKUP_SUBTYPES.has(annotation?.subtype) && textOf(annotation) !== "";
}

function isEditor(value) {
  return Boolean(value) && typeof value.getData === "function" && "hasComment" in value;
}

function commentFromEditor(editor, fileAuthors) {
  const data = editor.getData();
  const text = typeof data?.contentsObj?.str === "string" ? data.contentsObj.str.trim() : "";
  if (!text) {
    return null;
  }
  const fromFile = editor.annotationElementId;
  return {
    id: String(data.id),
    pageIndex: data.pageIndex,
    rect: data.rect,
    author: fromFile ? (fileAuthors.get(fromFile) ?? "") : commentAuthor,
    date: data.modificationDate ?? data.creationDate ?? null,
    text,
  };
}

// The comments to list: the file's comments (`fileAnnotations`, each with its
// `pageIndex`), with those changed in this session (the annotation storage's
// entries, `[key, value]`) put in their place. Sorted by page, then from the
// top of the page down and left to right.
export function collectComments(fileAnnotations, storageEntries) {
  const fileAuthors = new Map();
  for (const annotation of fileAnnotations) {
    fileAuthors.set(annotation.id, annotation.titleObj?.str ?? "");
  }
  const replaced = new Set();
  const comments = [];
  for (const [key, value] of storageEntries) {
    if (isEditor(value)) {
      const fromFile = value.annotationElementId;
      // An editor over a file's annotation replaces its comment only once the
      // annotation is deleted or its comment changed; pdf.js also makes
      // editors for annotations it merely shows, without their text when
      // they have no popup.
      if (fromFile && !value.deleted && !value.hasEditedComment && !value.hasDeletedComment) {
        continue;
      }
      if (fromFile) {
        replaced.add(fromFile);
      }
      if (value.hasComment && !value.deleted) {
        const comment = commentFromEditor(value, fileAuthors);
        if (comment) {
          comments.push(comment);
        }
      }
    } else if (value?.deleted || value?.popup) {
      // A file annotation deleted, or its comment edited, outside an editor.
      replaced.add(key);
      const text = value.popup && !value.popup.deleted ? String(value.popup.contents ?? "") : "";
      const original = fileAnnotations.find((a) => a.id === key);
      if (!value.deleted && text.trim() && original) {
        comments.push({ ...fileComment(original), text: text.trim(), date: new Date() });
      }
    }
  }
  for (const annotation of fileAnnotations) {
    if (!replaced.has(annotation.id) && isFileComment(annotation)) {
      comments.push(fileComment(annotation));
    }
  }
  return comments.sort(byPlace);
}

function fileComment(annotation) {
  return {
    id: annotation.id,
    pageIndex: annotation.pageIndex,
    rect: annotation.rect,
    author: annotation.titleObj?.str ?? "",
    date: annotation.modificationDate || annotation.creationDate || null,
    text: textOf(annotation),
  };
}

function byPlace(a, b) {
  if (a.pageIndex !== b.pageIndex) {
    return a.pageIndex - b.pageIndex;
  }
  const [ax = 0, , , atop = 0] = a.rect ?? [];
  const [bx = 0, , , btop = 0] = b.rect ?? [];
  return btop - atop || ax - bx;
}

// A comment's date as a Date, from a PDF date string or a Date; null when
// there is none or it cannot be read.
export function commentDate(value) {
  if (value instanceof Date) {
    return Number.isNaN(value.getTime()) ? null : value;
  }
  if (typeof value !== "string" || !value) {
    return null;
  }
  const m =
    /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?([Zz+-])?(\d{2})?'?(\d{2})?'?/.exec(
      value,
    );
  if (!m) {
    return null;
  }
  const [, y, mo = "01", d = "01", h = "00", mi = "00", s = "00", sign, oh = "00", om = "00"] = m;
  let utc = Date.UTC(+y, +mo - 1, +d, +h, +mi, +s);
  if (sign === "+" || sign === "-") {
    const offset = (+oh * 60 + +om) * 60000;
    utc += sign === "+" ? -offset : offset;
  }
  const date = new Date(utc);
  return Number.isNaN(date.getTime()) ? null : date;
}

const DATE_FORMAT = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

// The file's annotations, read once per document: every page's annotation
// list, with each annotation's page index.
let fileCache = { document: null, promise: null };

function fileAnnotationsOf(doc) {
  if (fileCache.document !== doc) {
    fileCache = {
      document: doc,
      promise: (async () => {
        const all = [];
        for (let i = 0; i < doc.numPages; i++) {
          try {
            const page = await doc.getPage(i + 1);
            for (const annotation of await page.getAnnotations()) {
              all.push({ ...annotation, pageIndex: i });
            }
          } catch {
            // A page that cannot be read has no comments to list.
          }
        }
        return all;
      })(),
    };
  }
  return fileCache.promise;
}

function commentItem(comment, app) {
  const item = document.createElement("li");
  item.className = "qn-comment";
  const button = document.createElement("button");
  button.type = "button";
  button.className = "qn-comment-button";
  const meta = document.createElement("span");
  meta.className = "qn-comment-meta";
  const author = document.createElement("span");
  author.className = "qn-comment-author";
  author.textContent = comment.author || "Unknown author";
  const page = document.createElement("span");
  page.className = "qn-comment-page";
  page.textContent = `Page ${comment.pageIndex + 1}`;
  meta.append(author, page);
  const date = commentDate(comment.date);
  if (date) {
    const time = document.createElement("time");
    time.className = "qn-comment-date";
    time.dateTime = date.toISOString();
    time.textContent = DATE_FORMAT.format(date);
    meta.append(time);
  }
  const text = document.createElement("span");
  text.className = "qn-comment-text";
  text.textContent = comment.text;
  button.append(meta, text);
  button.addEventListener("click", () => goToComment(app, comment));
  item.append(button);
  return item;
}

function goToComment(app, comment) {
  const pageNumber = comment.pageIndex + 1;
  const [left = null, , , top = null] = comment.rect ?? [];
  const link = app.pdfLinkService;
  if (left !== null && typeof link?.goToXY === "function") {
    link.goToXY(pageNumber, left, top, { center: "both" });
  } else {
    app.page = pageNumber;
  }
}

let renderToken = 0;

// Redraws the list for the viewer's document. A render overtaken by a newer
// one, or by another document, leaves the list alone.
export async function renderComments(app) {
  const list = $(LIST_ID);
  const doc = app.pdfDocument;
  if (!list || !doc) {
    return;
  }
  const token = ++renderToken;
  const fileAnnotations = await fileAnnotationsOf(doc);
  if (token !== renderToken || app.pdfDocument !== doc) {
    return;
  }
  const comments = collectComments(fileAnnotations, [...doc.annotationStorage]);
  const items = comments.map((comment) => commentItem(comment, app));
  if (items.length === 0) {
    const empty = document.createElement("li");
    empty.className = "qn-comment qn-comment-empty";
    empty.textContent = "No comments";
    items.push(empty);
  }
  list.replaceChildren(...items);
  const count = $(COUNT_ID);
  if (count) {
    count.textContent = String(comments.length);
  }
}

// Puts the list, its title and its count into pdf.js's comments sidebar, in
// place of pdf.js's own (hidden by the style sheet), and keeps it current:
// whenever the sidebar opens and whenever pdf.js changes its own list.
export function installCommentsList(app) {
  const sidebar = $(SIDEBAR_ID);
  const pdfjsList = $(PDFJS_LIST_ID);
  if (!sidebar || !pdfjsList || $(LIST_ID)) {
    return;
  }
  const list = document.createElement("ul");
  list.id = LIST_ID;
  list.setAttribute("aria-label", "Comments");
  pdfjsList.after(list);
  const pdfjsCount = $(PDFJS_COUNT_ID);
  if (pdfjsCount) {
    const title = document.createElement("span");
    title.id = TITLE_ID;
    title.textContent = "Comments";
    const count = document.createElement("span");
    count.id = COUNT_ID;
    count.textContent = "0";
    pdfjsCount.after(title, count);
  }
  let scheduled = false;
  const schedule = () => {
    if (scheduled || sidebar.hidden) {
      return;
    }
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      renderComments(app).catch((err) =>
        console.error("Quellin PDF: failed to list the comments", err),
      );
    });
  };
  new MutationObserver(schedule).observe(sidebar, {
    attributes: true,
    attributeFilter: ["hidden"],
  });
  new MutationObserver(schedule).observe(pdfjsList, { childList: true, subtree: true });
  app.eventBus?.on("annotationeditorstateschanged", schedule);
  app.eventBus?.on("documentloaded", schedule);
}

export function installComments() {
  requestCommentAuthor();
  return whenViewerReady()
    .then((app) => installCommentsList(app))
    .catch((err) => console.error("Quellin PDF: failed to install the comments list", err));
}
