// Messages to the user: native dialogs titled "Quellin PDF".

import { host } from "./host.js";

export const APP_TITLE = "Quellin PDF";

// The text shown for an error: its message, or the error itself when it has
// none (host commands fail with plain strings).
export function errorText(err) {
  return `${err?.message ?? err}`;
}

// Shows a message dialog. A dialog that cannot be shown is ignored.
export async function showMessage(text, kind = "info") {
  try {
    await host.messageDialog(String(text), { title: APP_TITLE, kind });
  } catch {
    // Nothing more can be done for the user here.
  }
}

// Reports a failure the user must know of: one console line beginning
// "Quellin PDF: " and one error dialog with the sentence (which begins
// "Couldn't"), a blank line and the error's message. `log` is the console
// text when it differs from the sentence; `details` are logged beside it.
export function reportError(sentence, err, { log = sentence, details = [] } = {}) {
  console.error(`Quellin PDF: ${log}`, ...details, err);
  return showMessage(`${sentence}\n\n${errorText(err)}`, "error");
}
