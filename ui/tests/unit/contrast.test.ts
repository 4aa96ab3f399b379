// Every design theme in light and dark keeps its text readable and its field borders and focus
// ring visible on every surface a control can sit on (WCAG 2.1 AA: 4.5:1 for text, 3:1 for the
// parts of a control), checked on the tokens themselves so a palette edit cannot slip below.
import { readFileSync } from 'node:fs'
import { describe, expect, test } from 'vitest'
import { STYLE_THEMES } from '../../src/theme/theme'

type Rgba = [number, number, number, number]
type Palette = Record<string, string>

const css = readFileSync(new URL('../../src/theme/tokens.css', import.meta.url), 'utf8')

/** The tokens one variant sets, later blocks of the same variant overriding earlier ones. */
function palette(theme: string, mode: string): Palette {
  const tokens: Palette = {}
  const block = new RegExp(`:root\\[data-style-theme="${theme}"\\]\\[data-theme="${mode}"\\]\\s*\\{([^}]*)\\}`, 'g')
  for (const [, body] of css.matchAll(block)) for (const [, name, value] of body!.matchAll(/(--[\w-]+):\s*([^;]+);/g)) tokens[name!] = value!.trim()
  return tokens
}

/** The aliases of :root that a variant may set itself. */
const ALIASES: Record<string, string> = {
  '--secondary': '--app-bg-elevated',
  '--accent': '--app-bg-hover',
  '--input': '--app-border-strong',
  '--ring': '--app-accent',
}

function rgba(hex: string): Rgba {
  const digits = hex.slice(1).padEnd(8, 'f')
  return [0, 2, 4, 6].map((i) => parseInt(digits.slice(i, i + 2), 16) / 255) as Rgba
}

const luminance = ([r, g, b]: Rgba) => {
  const linear = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
}

function contrast(p: Palette, foreground: string, background: string): number {
  const colour = (name: string): Rgba => rgba(p[name] ?? p[ALIASES[name]!]!)
  const page = colour('--app-bg')
  const flatten = (c: Rgba, under: Rgba): Rgba => [0, 1, 2].map((i) => c[i]! * c[3] + under[i]! * (1 - c[3])).concat(1) as Rgba
  const back = flatten(colour(background), page)
  const [a, b] = [luminance(flatten(colour(foreground), back)), luminance(back)]
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
}

/** Where text and controls sit: the page, panels, raised parts, and the highlight under the pointer or of a chosen option. */
const SURFACES = ['--app-bg', '--app-panel', '--app-panel-strong', '--app-bg-elevated', '--secondary', '--accent']
const TEXT = ['--app-text', '--app-text-secondary', '--app-text-muted', '--app-text-soft', '--app-accent', '--app-success', '--app-warning', '--app-danger']

/** [foreground, backgrounds, least ratio]: text, the page colour on filled buttons, control parts. */
const RULES: Array<[string, string[], number]> = [
  ...TEXT.map((text): [string, string[], number] => [text, SURFACES, 4.5]),
  ['--app-bg', ['--app-accent', '--app-accent-hover', '--app-accent-active', '--app-danger'], 4.5],
  ['--input', SURFACES, 3],
  ['--ring', SURFACES, 3],
]

describe('theme contrast', () => {
  test.each(STYLE_THEMES.flatMap((theme) => [`${theme} light`, `${theme} dark`]))('%s meets AA on every surface', (variant) => {
    const p = palette(...(variant.split(' ') as [string, string]))
    expect(Object.keys(p).length).toBeGreaterThan(10)
    const below = RULES.flatMap(([fg, backgrounds, least]) =>
      backgrounds.map((bg) => [fg, bg, contrast(p, fg, bg)] as const).filter(([, , ratio]) => ratio < least).map(([f, b, r]) => `${f} on ${b}: ${r.toFixed(2)}`),
    )
    expect(below).toEqual([])
  })
})
