// The installed desktop app (QUENBLY_APP, /usr/bin/quenbly) as a user first meets it: one window
// titled "Quenbly" with the application icon, the page drawn, the package's version, and updates
// left to the package manager. Run by install_test.sh inside scripts/private-desktop-session.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { test } from 'node:test'
import { startApp } from '../e2e/harness.mjs'

test('the installed app shows its window and page, and leaves updates to the package manager', async () => {
  const app = await startApp()
  try {
    const [window] = await app.waitFor(async () => {
      const windows = app.visibleWindows()
      return windows.length === 1 ? windows : undefined
    }, 'one visible window')
    assert.equal(execFileSync('xdotool', ['getwindowname', window], { encoding: 'utf8' }).trim(), 'Quenbly')
    // As numbers: xprop draws the icon as text only in a UTF-8 locale.
    const icon = execFileSync('xprop', ['-id', window, '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'],
      { encoding: 'utf8', maxBuffer: 64 << 20 })
    const [width, height] = (/^_NET_WM_ICON = (\d+), (\d+),/m.exec(icon) ?? []).slice(1).map(Number)
    assert.ok(width >= 16 && height >= 16, `the window has the application icon: ${icon.slice(0, 80)}`)

    const page = await app.driver.executeScript('return { title: document.title, text: document.getElementById("app").innerText }')
    assert.equal(page.title, 'Quenbly')
    assert.ok(page.text.trim().length > 0, 'the page drew its main screen')
    assert.deepEqual(await app.invoke('shell:app_version'), { ok: true, value: process.env.QUENBLY_EXPECTED_VERSION })
    assert.deepEqual(await app.invoke('shell:updater_source'), { ok: true, value: 'package-manager' })
    const check = await app.invoke('shell:updater_check')
    assert.equal(check.ok, false)
    assert.match(check.error, /installed with the system's package manager/)
  } finally {
    await app.quit()
  }
})
