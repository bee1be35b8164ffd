// External links go to the system browser. Placeholder until that lands.

export function openExternal() {}

export function interceptExternalAnchor() {}

export function installLinkInterceptors() {}
