// The endpoint field adds a scheme as the user types: plain HTTP for addresses of this
// machine (local test servers rarely have certificates), HTTPS for everything else.

const HAS_SCHEME = /^https?:\/\//i
const LOCAL_ADDRESS = /^(?:localhost|127(?:\.\d{1,3}){3}|\[::1\]|::1)(?::\d+)?(?:\/.*)?$/i

export function normalizeEndpoint(text: string): string {
  const endpoint = text.trim()
  if (endpoint === '' || HAS_SCHEME.test(endpoint)) return endpoint
  return `${LOCAL_ADDRESS.test(endpoint) ? 'http' : 'https'}://${endpoint}`
}
