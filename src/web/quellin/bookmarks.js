// The bookmark editor. Placeholder until it lands: no hooks, no button.

export function installBookmarkHooks() {}

export function createBookmarkButton() {
  return null;
}

export function subscribeBookmarkEvents() {}

export function addBookmark() {}
