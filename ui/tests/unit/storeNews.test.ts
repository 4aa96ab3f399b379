import { describe, expect, test } from 'vitest'
import { storeNews } from '../../src/announce/storeNews'
import { createCatalogue, translatorFor } from '../../src/i18n/catalogue'
import { builtInCompressionPresets, defaultWorkflows } from '../../src/settings-model/builtins'
import { pendingEntry, withCompressProgress, withUploadProgress } from '../../src/store/fileEntry'
import { appended, changed, emptyList, withBatch, withoutBatch } from '../../src/store/imageList'
import type { AppState, FileEntry, RunRecord } from '../../src/store/state'
import { testContext } from './helpers'

const ctx = testContext()
const [compressOnly, compressAndUpload] = defaultWorkflows(builtInCompressionPresets(ctx), ctx)
const t = translatorFor(createCatalogue('en-US'), 'en-US')
const zh = translatorFor(createCatalogue('zh-CN'), 'zh-CN')

const idle = (count: number): AppState => {
  const files = Array.from({ length: count }, (_, i) =>
    pendingEntry({ id: `f${i}`, path: `/f${i}.png`, name: `f${i}.png`, format: 'png', original_size: 1000, width: 1, height: 1, thumbnail: '' }))
  return {
    ...emptyList(), ...appended(emptyList(), files),
    runPhase: { step: 'idle' }, lastSaveStatus: 'idle', lastRun: null,
    providerConnectionStatuses: {}, providerConnectionMessages: {},
  } as unknown as AppState
}

/** The state after `f` of each listed entry, as one store update. */
function after(s: AppState, ids: string[], f: (e: FileEntry) => FileEntry): AppState {
  return { ...s, ...changed(s, s.activeBatch.ids.size ? s.activeBatch.ids : new Set(ids), ids.map((id) => ({ id })), (e) => f(e)) }
}
const compressing = (e: FileEntry) => withCompressProgress(e, { id: e.id, status: 'compressing', progress: 36 })
const done = (e: FileEntry) => withCompressProgress(e, { id: e.id, status: 'done', compressed_size: 400, ratio: 0.6, temp_path: `/out/${e.name}` })
const failed = (e: FileEntry) => withCompressProgress(e, { id: e.id, status: 'error', error: 'broken' })
const start = (s: AppState, run: RunRecord): AppState => ({ ...s, runPhase: { step: 'compressing', stopping: false }, lastRun: run, ...withBatch(s.files) })
const end = (s: AppState, run: Partial<RunRecord> = {}): AppState =>
  ({ ...s, runPhase: { step: 'idle' }, ...withoutBatch(), lastRun: { ...s.lastRun!, ...run } })

/** Every text told over a sequence of store states. */
const told = (states: AppState[], translate = t) => states.slice(1).flatMap((s, i) => storeNews(states[i]!, s, translate))

describe('what the live regions are told', () => {
  test('a run: its start, its progress in quarters however many events arrive at once, and its outcome once', () => {
    let s = idle(8)
    const states = [s, (s = start(s, { workflow: compressOnly!, stopped: false, notUploaded: 0 }))]
    const ids = s.files.map((f) => f.id)
    states.push((s = after(s, ids, compressing)))
    // Three finish together (crossing the first quarter), then one by one.
    states.push((s = after(s, ids.slice(0, 3), done)))
    for (const id of ids.slice(3, 7)) states.push((s = after(s, [id], done)))
    states.push((s = after(s, ids.slice(7), failed)))
    states.push(end(s))
    expect(told(states)).toEqual([
      ['Compressing 8 images', 'polite'],
      ['3 of 8 images finished', 'polite'],
      ['4 of 8 images finished', 'polite'],
      ['6 of 8 images finished', 'polite'],
      ['Finished: 7 saved, 1 failed.', 'polite'],
    ])
  })

  test.each([
    ['every image saved', compressOnly, ['done', 'done'], {}, [['Done: 2 images saved.', 'polite']]],
    ['stopped with one never started', compressOnly, ['done', 'pending'], { stopped: true }, [['Stopped: 1 saved, 1 not started.', 'polite']]],
    ['every image uploaded', compressAndUpload, ['uploaded', 'uploaded'], {}, [['Done: 2 images saved and uploaded.', 'polite']]],
    ['uploaded, one upload refused', compressAndUpload, ['uploaded', 'refused'], {},
      [['Done: 2 images saved. 1 uploaded, 1 upload failed.', 'polite']]],
    ['an upload that could not start needs the user', compressAndUpload, ['done', 'done'], { notUploaded: 2 },
      [['Done: 2 images saved.', 'polite'], ['2 images were not uploaded. Check the upload provider in settings.', 'alert']]],
  ] as const)('the outcome: %s', (_label, workflow, outcomes, run, expected) => {
    let s = start(idle(2), { workflow: workflow!, stopped: false, notUploaded: 0 })
    s.files.forEach((f, i) => {
      const outcome = outcomes[i]
      if (outcome === 'pending') return
      s = after(s, [f.id], outcome === 'done' || !workflow!.steps.some((st) => st.type === 'upload') ? done : (e) =>
        withUploadProgress(done(e), outcome === 'uploaded' ? { id: e.id, status: 'done', publicUrl: 'https://cdn/x' } : { id: e.id, status: 'error', error: 'AccessDenied' }))
    })
    expect(told([s, end(s, run)])).toEqual(expected)
  })

  test('files that cannot be added are an alert when they arrive, not when dismissed; connection tests are told with their result', () => {
    const s = idle(1)
    const rejected = { ...s, rejectedFiles: [{ path: '/a.gif', name: 'a.gif', reason: 'Unsupported' }, { path: '/b', name: 'b', reason: 'Empty' }] }
    const testing = { ...rejected, providerConnectionStatuses: { p1: 'testing' as const } }
    const connected = { ...testing, providerConnectionStatuses: { p1: 'success' as const }, providerConnectionMessages: { p1: 'Bucket shots is reachable' } }
    const refused = { ...connected, providerConnectionStatuses: { p1: 'error' as const }, providerConnectionMessages: { p1: 'AccessDenied' } }
    expect(told([s, rejected, testing, connected, refused, { ...refused, rejectedFiles: [] }])).toEqual([
      ['2 files could not be added', 'alert'],
      ['Connected: Bucket shots is reachable', 'polite'],
      ['Failed: AccessDenied', 'polite'],
    ])
  })

  test('in Chinese too', () => {
    let s = idle(1)
    const states = [s, (s = start(s, { workflow: compressOnly!, stopped: false, notUploaded: 0 })), (s = after(s, [s.files[0]!.id], done)), end(s)]
    expect(told(states, zh)).toEqual([['正在压缩 1 张图片', 'polite'], ['完成：已保存 1 张图片。', 'polite']])
  })
})
