// The three texts an uploaded image's address can be copied as.
import type { LinkFormat } from '../settings-model/types'

/** `![name](url)`; brackets and backslashes would end or escape the alt text, so they go. */
export function markdownImage(name: string, url: string): string {
  return `![${name.replace(/[[\]\\]/g, '')}](${url})`
}

const HTML_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }

export function htmlImage(name: string, url: string): string {
  const alt = name.replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]!)
  return `<img src="${url}" alt="${alt}" />`
}

/** The link in the form the user chose for links copied for them. */
export function linkText(format: LinkFormat, name: string, url: string): string {
  return format === 'markdown' ? markdownImage(name, url) : format === 'html' ? htmlImage(name, url) : url
}
