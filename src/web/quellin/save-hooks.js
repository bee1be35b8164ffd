// The viewer's save operations, replaced so every save reaches the page's save
// hook. Placeholder until the save flow lands.

export function installViewerSaveHooks() {}
