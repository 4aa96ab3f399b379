// Screenshots of the real app's window, as the X server shows it: every design theme in light and
// dark mode, under a light and a dark GTK theme, with a few compressed images in the list. Run by
// scripts/window-screenshots inside a private desktop session.
//   usage: node scripts/window-screenshots.mjs OUT-DIR   (QUENBLY_APP names the binary)
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { appBinary, startApp } from '../tests/e2e/harness.mjs'

const STYLE_THEMES = ['cursor', 'opencode', 'claude', 'lovable']
const GTK_THEMES = { 'gtk-light': 'Adwaita', 'gtk-dark': 'Adwaita:dark' }
const out = path.resolve(process.argv[2] ?? 'screenshots')
fs.mkdirSync(out, { recursive: true })

// A few pictures for the list, compressed by the app itself when it is handed them.
const images = fs.mkdtempSync(path.join(os.tmpdir(), 'quenbly-screenshots-'))
const pictures = [['sunset.jpg', 'plasma:orange-purple'], ['forest.png', 'plasma:green-black'], ['sky.jpg', 'gradient:#1d6fb8-#f5a623']]
for (const [name, pattern] of pictures)
  execFileSync('convert', ['-size', '1600x1000', '-seed', '4', pattern, '-quality', '95', path.join(images, name)])

try {
  for (const [gtkName, gtkTheme] of Object.entries(GTK_THEMES)) {
    process.env.GTK_THEME = gtkTheme
    const app = await startApp()
    try {
      const [window] = await app.waitFor(async () => {
        const windows = app.visibleWindows()
        return windows.length === 1 ? windows : undefined
      }, 'the window')
      const outputs = path.join(images, gtkName)
      fs.mkdirSync(outputs)
      await app.saveAsInto(outputs, 'workflow-compress-only')
      for (const styleTheme of STYLE_THEMES) {
        for (const mode of ['light', 'dark']) {
          await app.showTheme(mode, styleTheme)
          // Files opened with the app go to its window, which adds and compresses them.
          execFileSync(appBinary, pictures.map(([name]) => path.join(images, name)), { timeout: 30000 })
          await app.waitFor(() => app.driver.executeScript('return !!document.querySelector(\'[data-testid="summary-done"]\')'),
            'the run to finish', 120000)
          await sleep(500)  // the native chrome takes the page's new palette
          execFileSync('import', ['-window', window, path.join(out, `${gtkName}-${styleTheme}-${mode}.png`)])
        }
      }
    } finally {
      await app.quit()
    }
  }
} finally {
  fs.rmSync(images, { recursive: true, force: true })
}
console.log(`screenshots in ${out}`)
