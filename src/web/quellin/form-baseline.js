// What the open document's form held when it was opened. Some forms make
// pdf.js write into its annotation storage while it merely shows them: a radio
// button that is on sets every other button of its group to off, and a check
// box or radio button whose state the engine hands over as a name is stored
// as true or false. pdf.js then marks the document modified although nothing
// differs from the file, and a guard that asks about such a document teaches
// people to press Discard. So the guards count a stored form value as an edit
// only when it differs from the file's own value, which the form's field
// objects tell (pdf.js reads them anyway to draw the form, and keeps them).

// The document whose field objects are known, and its widgets by id.
let known = { doc: null, widgets: null };

function widgetsOf(fieldObjects) {
  const widgets = new Map();
  for (const list of Object.values(fieldObjects ?? {})) {
    for (const field of Array.isArray(list) ? list : []) {
      if (typeof field?.id === "string") {
        widgets.set(field.id, field);
      }
    }
  }
  return widgets;
}

// Reads the field objects of `doc`; until they are known, every stored value
// counts as an edit.
export async function learnFormBaseline(doc) {
  if (!doc || known.doc === doc) {
    return;
  }
  known = { doc, widgets: null };
  let fieldObjects = null;
  try {
    fieldObjects = typeof doc.getFieldObjects === "function" ? await doc.getFieldObjects() : null;
  } catch {
    // Without field objects nothing can be told apart: everything counts.
  }
  if (known.doc === doc) {
    known = { doc, widgets: widgetsOf(fieldObjects) };
  }
}

function asList(value) {
  if (Array.isArray(value)) {
    return value;
  }
  return value === null || value === undefined ? [] : [value];
}

// Whether the stored entry of a widget says exactly what the file holds.
function sameAsFile(field, entry) {
  if (!entry || typeof entry !== "object" || Object.keys(entry).join() !== "value") {
    return false;
  }
  const { value } = entry;
  switch (field.type) {
    case "checkbox":
    case "radiobutton":
      // On when the field's value names this button's state.
      return value === (field.value !== "Off" && field.value === field.exportValues);
    case "text":
      return value === field.value;
    case "combobox":
    case "listbox": {
      const [now, then] = [asList(value), asList(field.value)];
      return now.length === then.length && now.every((v, i) => v === then[i]);
    }
    default:
      return false;
  }
}

// Whether the annotation storage of `doc` holds anything the file does not:
// a drawn or removed annotation, a changed comment, or a form value other
// than the file's. True while the file's form is not known yet.
export function storageDiffersFromFile(doc) {
  const storage = doc?.annotationStorage;
  if (!storage || typeof storage[Symbol.iterator] !== "function") {
    return true;
  }
  if (known.doc !== doc || !known.widgets) {
    return true;
  }
  for (const [key, entry] of storage) {
    const field = known.widgets.get(key);
    if (!field || !sameAsFile(field, entry)) {
      return true;
    }
  }
  return false;
}

// Learns the form of every document the viewer loads, before the user can
// change it.
export function watchFormBaselines(app) {
  app.eventBus.on("documentloaded", () => {
    learnFormBaseline(app.pdfDocument).catch(() => {});
  });
}
