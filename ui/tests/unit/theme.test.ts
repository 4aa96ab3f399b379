import { describe, expect, test } from 'vitest'
import { startTheme, type WindowChrome } from '../../src/theme/theme'
import { MemoryStorage } from './helpers'

/** A root element, a colour-scheme query and animation frames that the test advances by hand. */
function environment(stored: Record<string, string> = {}, systemDark = false) {
  const attributes: Record<string, string> = {}
  const frames: Array<() => void> = []
  const backgrounds: string[] = []
  const chromes: WindowChrome[] = []
  const listeners: Array<(e: { matches: boolean }) => void> = []
  const storage = new MemoryStorage()
  for (const [k, v] of Object.entries(stored)) storage.setItem(k, v)
  const panels: Record<string, string> = { 'cursor-light': '#f2f1ed', 'cursor-dark': '#27241f', 'opencode-dark': '#201d1d', 'opencode-light': '#f1eeee' }
  const theme = startTheme({
    root: { setAttribute: (name: string, value: string) => void (attributes[name] = value) },
    readToken: (name) => {
      const palette = `${attributes['data-style-theme']}-${attributes['data-theme']}`
      return name === '--app-panel' ? panels[palette] ?? '' : `${name}:${palette}`
    },
    storage,
    darkQuery: { matches: systemDark, addEventListener: (_: string, l: never) => listeners.push(l) } as unknown as MediaQueryList,
    requestFrame: (cb) => void frames.push(cb),
    setWindowBackground: async (color) => void backgrounds.push(color),
    setWindowChrome: async (chrome) => void chromes.push(chrome),
  })
  const runFrame = () => frames.splice(0).forEach((cb) => cb())
  const systemChanges = (dark: boolean) => listeners.forEach((l) => l({ matches: dark }))
  return { theme, attributes, backgrounds, chromes, storage, runFrame, systemChanges }
}

describe('theme', () => {
  test('defaults, and stored values outside their lists are ignored', () => {
    const { theme, attributes } = environment({ 'quenbly-theme-mode': 'sepia', 'quenbly-style-theme': 'neon' }, true)
    expect([theme.getState().mode, theme.getState().styleTheme]).toEqual(['system', 'cursor'])
    expect(attributes).toEqual({ 'data-theme': 'dark', 'data-style-theme': 'cursor' })
  })

  test('several changes within one frame make one window update with the values of that frame', () => {
    const { theme, backgrounds, chromes, runFrame, storage } = environment({ 'quenbly-theme-mode': 'light' })
    runFrame()
    theme.getState().setStyleTheme('opencode')
    theme.getState().setMode('dark')
    runFrame()
    expect(backgrounds).toEqual(['#f2f1ed', '#201d1d'])
    expect(chromes.at(-1)).toEqual({
      scheme: 'dark', text: '--app-text:opencode-dark', hover: '--app-bg-hover:opencode-dark',
      popover: '--app-panel-strong:opencode-dark', border: '--app-border-strong:opencode-dark', accent: '--app-accent:opencode-dark',
    })
    expect(chromes.map((c) => c.scheme)).toEqual(['light', 'dark'])
    expect([storage.getItem('quenbly-theme-mode'), storage.getItem('quenbly-style-theme')]).toEqual(['dark', 'opencode'])
  })

  test('the system preference is followed only in system mode', () => {
    const { theme, attributes, backgrounds, runFrame, systemChanges } = environment()
    systemChanges(true)
    runFrame()
    expect([attributes['data-theme'], theme.getState().effective, backgrounds.at(-1)]).toEqual(['dark', 'dark', '#27241f'])
    theme.getState().setMode('light')
    systemChanges(true)
    expect(attributes['data-theme']).toBe('light')
  })
})
