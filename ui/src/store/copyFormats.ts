// The three texts an uploaded image's address can be copied as.

/** `![name](url)`; brackets and backslashes would end or escape the alt text, so they go. */
export function markdownImage(name: string, url: string): string {
  return `![${name.replace(/[[\]\\]/g, '')}](${url})`
}

const HTML_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }

export function htmlImage(name: string, url: string): string {
  const alt = name.replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]!)
  return `<img src="${url}" alt="${alt}" />`
}
