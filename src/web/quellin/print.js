// Printing on paper of the document's size. Before it prints, pdf.js puts the
// document's page size into an inline `@page { size: … }` rule, but WebKitGTK
// prints on the paper of its print dialog. So the page hands the rule to the
// host, which sets up the dialog's paper, and holds the viewer's print until
// the host has it.
import { host } from "./host.js";

// The text of the newest inline `@page` rule in `doc`, or "".
export function printPageRule(doc = globalThis.document) {
  const styles = [...(doc?.querySelectorAll("style") ?? [])];
  const rules = styles.filter((style) => /@page\b/.test(style.textContent));
  return rules.at(-1)?.textContent ?? "";
}

// Connects to the viewer's `beforeprint`, which pdf.js dispatches after it has
// created its print service and added the rule, and before it renders pages.
export function installPrintPageSize(app) {
  app.eventBus.on("beforeprint", () => {
    const service = app.printService;
    if (!service || typeof service.performPrint !== "function" || !host.available) {
      return;
    }
    const rule = service.pageStyleSheet?.textContent ?? printPageRule();
    if (!rule) {
      return;
    }
    // A refused rule only means the dialog keeps its own paper: print anyway.
    const told = host.setPrintPageSize(rule).catch((err) => {
      console.warn("Quellin PDF: printing on the dialog's paper", err);
    });
    const performPrint = service.performPrint;
    service.performPrint = function () {
      return told.then(() => performPrint.call(this));
    };
  });
}
