// Shared set-up of the browser tests: serves the built page (dist/) on loopback and opens
// it in Debian's Chromium, with the fake desktop bridge installed before the page's scripts.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const uiRoot = resolve(fileURLToPath(import.meta.url), '../../..')
const dist = join(uiRoot, 'dist')
export const results = join(uiRoot, 'test-results')
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium'
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' }

/** Opens the page; `close()` ends browser, server and profile. `requests` lists every URL loaded. */
export async function openPage({ locale = 'en-US', permissions = [] } = {}) {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install Debian's chromium package`)
  if (!existsSync(join(dist, 'index.html'))) throw new Error('dist/ is missing: run `npm run build` first')
  mkdirSync(results, { recursive: true })
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    const file = join(dist, path === '/' ? 'index.html' : path)
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const origin = `http://127.0.0.1:${server.address().port}`
  const profile = mkdtempSync(join(tmpdir(), 'quenbly-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    locale,
    viewport: { width: 880, height: 720 },
    colorScheme: 'light',
    permissions,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  })
  await context.addInitScript({ path: join(uiRoot, 'tests/browser/fake-bridge.js') })
  const page = context.pages()[0] ?? (await context.newPage())
  page.setDefaultTimeout(5000)
  const requests = []
  page.on('request', (r) => requests.push(r.url()))
  page.on('pageerror', (e) => assert.fail(`page error: ${e.message}`))
  await page.goto(`${origin}/`)
  return {
    page,
    origin,
    requests,
    async close() {
      await context.close()
      server.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

export const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

export async function shoot(page, name) {
  // Cards and rows fade in over about 0.2 s.
  await page.waitForTimeout(250)
  await nextFrames(page)
  await page.screenshot({ path: join(results, `${name}.png`) })
}

/** Picks `option` in the drop-down labelled `label`. */
export async function choose(page, label, option) {
  await page.getByRole('combobox', { name: label }).click()
  await page.getByRole('option', { name: option }).click()
}

/** Runs `fn(bridge, arg)` in the page, where `bridge` is the fake desktop bridge. */
export const bridge = (page, fn, arg) => page.evaluate(([source, a]) => new Function('b', 'a', `return (${source})(b, a)`)(window.__fakeBridge, a), [fn.toString(), arg])
