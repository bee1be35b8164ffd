// The Pages panel context menu. Placeholder until it lands.

export function installPageMenu() {}

export function installPageMenuHooks() {}
