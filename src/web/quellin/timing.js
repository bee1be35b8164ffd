// Named moments of start-up and of opening a document, kept in the page's
// performance timeline (the benchmarks' start-up table reads them, and the
// Web Inspector's timeline shows them). Marking never fails the caller.

export const MARK_PREFIX = "quellin:";

export function mark(name) {
  try {
    globalThis.performance?.mark(MARK_PREFIX + name);
  } catch {
    // A timeline that cannot take marks only loses the figures.
  }
}
