// Moved to tests/lib/app.mjs; this path stays for tests written before the
// move. Import from tests/lib in new code.
export * from "../../lib/app.mjs";
