// One cold start of the real app for the desktop-shell bench: a profile folder of its own, the
// remote inspector on a free port, a settle time alone, then WebDriver attached to its page.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { attachToApp, automationArgument, freePort, waitFor } from '../../tests/e2e/harness.mjs'
import { hasEnded, processTree } from './processes.mjs'

export const wallNow = () => performance.timeOrigin + performance.now()

// The page's own timeline: navigation start (epoch ms), first contentful paint and document
// completion (ms after it). The bridge is injected at document start, so once the document is
// complete the page is ready for commands.
const timelineScript = `
  const navigation = performance.getEntriesByType('navigation')[0]
  const paint = performance.getEntriesByName('first-contentful-paint')[0]
  return { origin: performance.timeOrigin, paint: paint ? paint.startTime : null,
           complete: navigation.domComplete, bridge: !!window.__QUENBLY_IPC__ }`

// Starts the app with a profile of its own and its remote inspector on a free port, lets it come
// up undisturbed for `settleMs`, then attaches WebDriver and reads the page's timeline.
export async function coldStart(appPath, settleMs) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-shell-profile-'))
  const address = `127.0.0.1:${await freePort()}`
  const env = {
    ...process.env,
    HOME: profile,
    XDG_CONFIG_HOME: path.join(profile, '.config'),
    XDG_DATA_HOME: path.join(profile, '.local/share'),
    XDG_STATE_HOME: path.join(profile, '.local/state'),
    XDG_CACHE_HOME: path.join(profile, '.cache'),
    WEBKIT_INSPECTOR_SERVER: address,
  }
  const spawnedAt = wallNow()
  const app = spawn(appPath, [automationArgument], { env, stdio: 'ignore' })
  let exited = null
  app.on('exit', (code, signal) => (exited = signal ?? code))
  let attachedAt, session, page
  try {
    await sleep(settleMs)
    if (exited !== null) throw new Error(`the app ended during start-up (${exited})`)
    attachedAt = wallNow()
    session = await attachToApp(address)
    page = await session.driver.executeScript(timelineScript)
    if (!page.bridge) throw new Error('the page has no command bridge')
  } catch (error) {
    await session?.quit()
    app.kill()
    fs.rmSync(profile, { recursive: true, force: true })
    throw error
  }
  const readyAt = page.origin + page.complete
  return {
    app,
    profile,
    session,
    readyAt,
    times: {
      navigation: page.origin - spawnedAt,
      paint: page.paint === null ? null : page.origin + page.paint - spawnedAt,
      ready: readyAt - spawnedAt,
    },
    attachedEarly: attachedAt < readyAt,
  }
}

export async function endStart({ app, profile, session }) {
  const family = processTree(app.pid).map((p) => p.pid)
  await session.quit()  // ends the app too
  await waitFor(async () => family.every(hasEnded), 'the app and its WebKit processes to end', 30000)
  fs.rmSync(profile, { recursive: true, force: true })
}
