// Why a document could not be opened, in words the user can act on. A file
// the host refuses to read comes back as a bare status; the host is asked
// for the reason (a hidden folder, a file that no longer exists, one that
// cannot be read) and that sentence is shown instead of the status.

import { host } from "./host.js";
import { reportError } from "./messages.js";

const REFUSED = new Set([403, 404]);

export async function openFailureReason(path, err) {
  if (!REFUSED.has(err?.status)) {
    return err;
  }
  try {
    const reason = await host.call("bridge/refusal_reason", { path });
    return typeof reason === "string" && reason ? reason : err;
  } catch {
    return err;
  }
}

export async function reportOpenFailure(tab, err) {
  const reason = await openFailureReason(tab.path, err);
  return reportError(`Couldn't open ${tab.name}.`, reason, {
    log: "failed to open",
    details: [tab.path, err],
  });
}
