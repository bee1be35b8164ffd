// About, Special Thanks and License dialogs. Placeholder until they land.

export function openAbout() {}

export function openSpecialThanks() {}

export function openLicense() {}
