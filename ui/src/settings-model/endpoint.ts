// The endpoint field's address gets a scheme when the field is left and when settings are saved,
// never while the user types. A scheme the user wrote stays as written. Without one, addresses of
// this machine and of private networks get plain HTTP (test servers there rarely have
// certificates), everything else HTTPS.

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/

function isPrivateIpv4(host: string): boolean {
  const parts = IPV4.exec(host)?.slice(1).map(Number)
  if (!parts || parts.some((part) => part > 255)) return false
  const [a, b] = parts as [number, number]
  return a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254)
}

/** Loopback, unique-local (fc00::/7) and link-local (fe80::/10) IPv6 addresses. */
function isPrivateIpv6(host: string): boolean {
  const address = host.toLowerCase()
  if (!address.includes(':') || !/^[0-9a-f:.]+$/.test(address)) return false
  if (/^(?:0*:)*:?0*1$/.test(address)) return true
  return /^f[cd][0-9a-f]{0,2}:/.test(address) || /^fe[89ab][0-9a-f]?:/.test(address)
}

function isLocalHost(host: string): boolean {
  const name = host.toLowerCase()
  return name === 'localhost' || name.endsWith('.localhost') || isPrivateIpv4(name) || isPrivateIpv6(name)
}

/** The host and the rest (port, path) of an address written without a scheme. */
function splitHost(address: string): { host: string; rest: string; bareIpv6: boolean } {
  if (address.startsWith('[')) {
    const end = address.indexOf(']')
    if (end > 0) return { host: address.slice(1, end), rest: address.slice(end + 1), bareIpv6: false }
  }
  const authorityEnd = address.search(/[/?#]/)
  const authority = authorityEnd < 0 ? address : address.slice(0, authorityEnd)
  const path = authorityEnd < 0 ? '' : address.slice(authorityEnd)
  // Two colons or more: an IPv6 address written without its brackets, which it needs in an address.
  if (authority.indexOf(':') !== authority.lastIndexOf(':')) return { host: authority, rest: path, bareIpv6: true }
  const colon = authority.indexOf(':')
  return colon < 0
    ? { host: authority, rest: path, bareIpv6: false }
    : { host: authority.slice(0, colon), rest: authority.slice(colon) + path, bareIpv6: false }
}

export function normalizeEndpoint(text: string): string {
  const endpoint = text.trim()
  if (endpoint === '' || HAS_SCHEME.test(endpoint)) return endpoint
  const { host, rest, bareIpv6 } = splitHost(endpoint)
  const scheme = isLocalHost(host) ? 'http' : 'https'
  return bareIpv6 ? `${scheme}://[${host}]${rest}` : `${scheme}://${endpoint}`
}
