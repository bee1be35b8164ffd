// Saving through the host. This is a minimal placeholder: the save flow
// replaces these bodies.

export function installSaveHook() {}

export function saveActiveTab() {}

export function saveActiveTabAs() {}

export function dispatchDownload() {}

export function showToast() {}
