import { describe, expect, test } from 'vitest'
import { formatBytes, formatSavings, savingsTone } from '../../src/format'
import { readSettingsLink, withQueryChanges, workflowSettingsHash } from '../../src/routing/settingsQuery'
import { normalizeEndpoint } from '../../src/settings-model/endpoint'
import { htmlImage, markdownImage } from '../../src/store/copyFormats'
import { rowNotes } from '../../src/views/main/rowNotes'
import { rowProgress } from '../../src/views/main/rowProgress'

describe('figures', () => {
  test.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.00 MB'],
    [5 * 1048576 + 52429, '5.05 MB'],
  ])('%i bytes → %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text))

  test.each([
    [-0.123, '+12.3%', 'warning'],
    [0, '-0.0%', 'success'],
    [0.5, '-50.0%', 'success'],
    [0.12345, '-12.3%', 'success'],
    [-1.5, '+150.0%', 'warning'],
  ])('ratio %d → %s (%s)', (ratio, text, tone) => {
    expect([formatSavings(ratio), savingsTone(ratio)]).toEqual([text, tone])
  })

  test.each([
    ['pending', undefined, null],
    ['compressing', undefined, [8, 'accent', true]],
    ['compressing', 0, [1, 'accent', true]],
    ['compressing', 36.6, [37, 'accent', true]],
    ['compressing', 99.6, [99, 'accent', true]],
    ['compressing', 100, [99, 'accent', true]],
    ['done', 40, [100, 'success', true]],
    // Drawn full in red, but not told as a finished 100 %.
    ['error', 22, [100, 'danger', false]],
  ] as const)('%s at %s shows %j', (status, compressionProgress, shown) => {
    const bar = rowProgress({ status, compressionProgress })
    expect(bar && [bar.percent, bar.tone, bar.measured]).toEqual(shown)
  })
})

describe('copy formats', () => {
  test.each([
    ['x[1].png', 'https://cdn/x.png', '![x1.png](https://cdn/x.png)', '<img src="https://cdn/x.png" alt="x[1].png" />'],
    ['a\\b].png', 'u', '![ab.png](u)', '<img src="u" alt="a\\b].png" />'],
    ['say "hi" <&>.png', 'https://cdn/a?b=1&c="2"', '![say "hi" <&>.png](https://cdn/a?b=1&c="2")',
      '<img src="https://cdn/a?b=1&c="2"" alt="say &quot;hi&quot; &lt;&amp;&gt;.png" />'],
  ])('%s', (name, url, markdown, html) => {
    expect([markdownImage(name, url), htmlImage(name, url)]).toEqual([markdown, html])
  })
})

describe('endpoint normalisation', () => {
  test.each([
    ['', ''],
    ['   ', ''],
    ['s3.example.com', 'https://s3.example.com'],
    ['  minio.lan:9000 ', 'https://minio.lan:9000'],
    ['localhost:9000', 'http://localhost:9000'],
    ['LOCALHOST', 'http://LOCALHOST'],
    ['minio.localhost:9000', 'http://minio.localhost:9000'],
    ['127.0.0.1:9000/bucket', 'http://127.0.0.1:9000/bucket'],
    ['127.1.2.3', 'http://127.1.2.3'],
    ['10.0.0.5:9000', 'http://10.0.0.5:9000'],
    ['172.16.0.1', 'http://172.16.0.1'],
    ['172.31.255.254:9000', 'http://172.31.255.254:9000'],
    ['172.32.0.1', 'https://172.32.0.1'],
    ['172.15.0.1', 'https://172.15.0.1'],
    ['192.168.1.20:9000', 'http://192.168.1.20:9000'],
    ['192.169.1.20', 'https://192.169.1.20'],
    ['169.254.10.1', 'http://169.254.10.1'],
    ['8.8.8.8', 'https://8.8.8.8'],
    ['10.0.0.256', 'https://10.0.0.256'],
    ['[::1]:9000', 'http://[::1]:9000'],
    ['::1', 'http://[::1]'],
    ['[fd12:3456::1]:9000', 'http://[fd12:3456::1]:9000'],
    ['[fe80::1]', 'http://[fe80::1]'],
    ['[2001:db8::1]:9000', 'https://[2001:db8::1]:9000'],
    ['127.0.0.1.example.com', 'https://127.0.0.1.example.com'],
    ['10.0.0.1.nip.io', 'https://10.0.0.1.nip.io'],
    ['localhost.example.com', 'https://localhost.example.com'],
    ['HTTP://Example.com', 'HTTP://Example.com'],
    ['Https://x', 'Https://x'],
    ['http://localhost:9000', 'http://localhost:9000'],
    ['https://127.0.0.1:9000', 'https://127.0.0.1:9000'],
    ['http://s3.example.com', 'http://s3.example.com'],
  ])('%j → %j', (typed, stored) => expect(normalizeEndpoint(typed)).toBe(stored))

  test('is idempotent', () => {
    for (const typed of ['s3.example.com', '10.0.0.5:9000', '::1', 'http://x']) {
      expect(normalizeEndpoint(normalizeEndpoint(typed))).toBe(normalizeEndpoint(typed))
    }
  })
})

describe('settings deep links', () => {
  test.each([
    [{}, 'general', ''],
    [{ section: 'updates', checkUpdate: '1' }, 'updates', ''],
    [{ section: 'nonsense' }, 'general', ''],
    [{ provider: 'p1' }, 'providers', ''],
    [{ workflow: 'w1' }, 'workflows', 'w1'],
    [{ workflow: 'w1', section: 'presets' }, 'presets', 'w1'],
    [{ resize: 'r1', workflow: 'w1' }, 'resizePresets', 'w1'],
    [{ preset: '' }, 'presets', ''],
  ])('%j opens %s', (query, section, workflow) => {
    const link = readSettingsLink(query)
    expect([link.section, link.workflow]).toEqual([section, workflow])
  })

  test('checkUpdate counts only as 1', () => {
    expect([readSettingsLink({ checkUpdate: '1' }).checkUpdate, readSettingsLink({ checkUpdate: 'true' }).checkUpdate]).toEqual([true, false])
  })

  test.each([
    ['#/settings', { section: 'presets', preset: 'p 1' }, '#/settings?section=presets&preset=p+1'],
    ['#/settings?section=updates&checkUpdate=1', { section: 'general' }, '#/settings?section=general&checkUpdate=1'],
    ['#/settings?section=presets&preset=p1&x=y', { preset: '', section: undefined }, '#/settings?x=y'],
    ['#/settings?preset=p1', { preset: '' }, '#/settings'],
  ])('%s with %j → %s', (hash, changes, written) => {
    expect(withQueryChanges(hash, changes)).toBe(written)
  })

  test('the main screen links a workflow with form-encoded keys', () => {
    expect(workflowSettingsHash('workflow-1 &x')).toBe('#/settings?section=workflows&workflow=workflow-1+%26x')
  })
})

describe('row notes', () => {
  const done = { status: 'done' as const }
  test.each([
    ['a still image', { ...done }, []],
    ['one frame', { ...done, sourceFrames: 1 }, []],
    ['animation', { ...done, sourceFrames: 12 }, [{ key: 'files.firstFrameOf', params: { count: 12 } }]],
    ['lossless', { ...done, losslessRecompression: true }, [{ key: 'files.losslessRecompression' }]],
    ['not finished', { status: 'error' as const, sourceFrames: 12, losslessRecompression: true }, []],
  ])('%s', (_, entry, notes) => expect(rowNotes(entry)).toEqual(notes))
})
