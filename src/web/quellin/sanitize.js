// "Sanitize Document". Placeholder until it lands.

export function sanitizeActiveTab() {}
