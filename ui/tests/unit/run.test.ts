import { describe, expect, test, vi } from 'vitest'
import type { ProgressPayload } from '../../src/ipc/records'
import { freshDocument } from '../../src/settings-model/builtins'
import { serializeDocument } from '../../src/settings-model/normalize'
import type { AppConfigFile } from '../../src/settings-model/types'
import { createAppStore } from '../../src/store/appStore'
import { FakeBackend, testContext } from './helpers'

type Img = { id: string; name: string }
type Outcome = 'done' | 'error' | 'silent'

const ctx = testContext()

function documentWith(change: (doc: AppConfigFile) => void): string {
  const doc = freshDocument(ctx)
  change(doc)
  return serializeDocument(doc)
}

const saveAsIn = (dir: string) => documentWith((doc) => void (doc.compression.presets[0]!.output_dir = dir))
const overwrite = documentWith((doc) => {
  doc.workflows.items[0]!.steps = [
    { id: 'r', type: 'resize', presetId: 'resize-scale-50' },
    { id: 's', type: 'compression', presetId: 'preset-basic-overwrite' },
  ]
})
const provider = { id: 'prov', name: 'Bucket', type: 'aws-s3', preset: 'aws-s3', accountId: '', bucket: 'b', region: 'us-east-1',
  endpoint: '', accessKeyId: 'AK', secretAccessKey: 'SK', sessionToken: '', publicBaseUrl: 'https://cdn', pathPrefix: '', forcePathStyle: false } as const
const uploadWorkflow = (ready: boolean) => documentWith((doc) => {
  doc.compression.presets[1]!.output_dir = '/out'
  doc.upload.providers = [{ ...provider, secretAccessKey: ready ? 'SK' : '' }]
  doc.workflows.selectedWorkflowId = 'workflow-compress-and-upload'
  const upload = doc.workflows.items[1]!.steps[1]!
  if (upload.type === 'upload') upload.providerId = 'prov'
})

/** A back end whose compression reports each image as the outcomes list says, in order. */
async function setup(settings: string, outcomes: Outcome[] = [], uploads: Array<'done' | 'error'> = []) {
  const backend = new FakeBackend(settings)
  backend.existing.add('/out')
  backend.handlers.load_images = ({ paths }) =>
    (paths as string[]).map((path, i) => ({ id: `id-${path}`, path, name: path.slice(1), format: 'png', original_size: 1000 * (i + 1), width: 4, height: 3, thumbnail: 'data:' }))
  backend.handlers.compress_batch = ({ images, jobId, outputDir }, b) => {
    const event = `compress-progress:${jobId}`
    ;(images as Img[]).forEach((img, i) => {
      b.emit(event, { id: 'somebody-else', status: 'done', progress: 100, compressed_size: 1, ratio: 0.9, temp_path: '/x', error: null })
      b.emit(event, { id: img.id, status: 'compressing', progress: 36, compressed_size: 0, ratio: 0, temp_path: '', error: null })
      if (outcomes[i] === 'done') {
        b.emit(event, { id: img.id, status: 'done', progress: 100, compressed_size: 400, ratio: 0.6, temp_path: `${outputDir ?? '/src'}/${img.name}`, error: null })
      } else if (outcomes[i] === 'error') {
        b.emit(event, { id: img.id, status: 'error', progress: 100, compressed_size: 0, ratio: 0, temp_path: '', error: null })
      }
    })
    return []
  }
  backend.handlers.upload_batch = ({ files, jobId }, b) => {
    ;(files as Array<{ id: string; originalName: string }>).forEach((f, i) => {
      b.emit(`upload-progress:${jobId}`, { id: f.id, status: 'uploading', objectKey: '', publicUrl: null, error: null })
      b.emit(`upload-progress:${jobId}`, uploads[i] === 'error'
        ? { id: f.id, status: 'error', objectKey: '', publicUrl: null, error: 'AccessDenied' }
        : { id: f.id, status: 'done', objectKey: `2025/${f.originalName}`, publicUrl: `https://cdn/2025/${f.originalName}`, error: null })
    })
    return null
  }
  backend.handlers.cancel_batch = () => null
  const store = createAppStore(backend.deps(ctx), 'en-US')
  await store.getState().initializeConfig()
  return { backend, store, state: () => store.getState(), commands: () => backend.sent.map((c) => c.command) }
}

const rows = (files: ReadonlyArray<{ name: string; status: string; compressionProgress?: number; error?: string }>) =>
  files.map((f) => [f.name, f.status, f.compressionProgress, f.error])

describe('dropping images', () => {
  test('a save-as preset with a remembered folder runs at once with the arguments of the command', async () => {
    const { backend, state, commands } = await setup(saveAsIn('/out'), ['done', 'error', 'silent'])
    await state().handleDroppedImages(['/a.png', '/b.png', '/c.png'])
    expect(commands()).toEqual(['load_images', 'compress_batch'])
    const { args } = backend.sent[1]!
    expect(Object.keys(args).sort()).toEqual([
      'filenameStrategy', 'filenameSuffix', 'images', 'jobId', 'keepDates', 'outputDir', 'overwrite', 'resizeStep', 'settings', 'trashOriginals',
    ])
    expect(args).toMatchObject({
      settings: { output_format: 'original', quality: 75 }, resizeStep: null, outputDir: '/out', overwrite: false,
      filenameStrategy: 'original', filenameSuffix: '_compressed', trashOriginals: true, keepDates: false,
    })
    // The engine gets what it needs: no thumbnails.
    expect(Object.keys((args.images as object[])[0]!)).toEqual(['id', 'path', 'name', 'format', 'original_size', 'width', 'height', 'subfolder'])
    expect(args.jobId).toMatch(/^job-\d+-[0-9a-z]{6}$/)
    // Subscribed before the command, gone after it.
    expect(backend.subscriptions).toEqual([`compress-progress:${args.jobId}`])
    expect(backend.listening).toEqual([])

    expect(rows(state().files)).toEqual([['a.png', 'done', 100, undefined], ['b.png', 'error', 100, 'Unknown error'], ['c.png', 'compressing', 36, undefined]])
    expect(state().files[0]).toMatchObject({ compressedSize: 400, ratio: 0.6, savedPath: '/out/a.png', tempPath: '/out/a.png' })
    expect([state().lastSaveStatus, state().runPhase, state().activeBatch.ids.size]).toEqual(['saved', { step: 'idle' }, 0])
    await state().saveConfig()
    expect(JSON.parse(backend.text!).lastRun).toEqual({ outputDir: '/out', completedAt: '2025-01-02T03:04:05.000Z', successCount: 1, failedCount: 1 })
  })

  test('a preset with a size limit sends it with the settings; one without sends none', async () => {
    const limited = documentWith((doc) => void Object.assign(doc.compression.presets[0]!, { output_dir: '/out', maxSize: 150000, minQuality: 40, allowSmallerDimensions: true }))
    for (const [text, settings] of [
      [limited, { output_format: 'original', quality: 75, max_size: 150000, min_quality: 40, allow_smaller_dimensions: true }],
      [saveAsIn('/out'), { output_format: 'original', quality: 75 }],
    ] as const) {
      const { backend, state } = await setup(text, ['done'])
      await state().handleDroppedImages(['/a.png'])
      expect(backend.sent[1]!.args.settings).toEqual(settings)
    }
  })

  test('a remembered folder that is gone asks again; cancelling leaves the images pending and the preset as it was', async () => {
    const { backend, state, commands } = await setup(saveAsIn('/deleted'))
    await state().handleDroppedImages(['/a.png'])
    expect([commands(), state().files[0]!.status, state().presets[0]!.output_dir]).toEqual([['load_images'], 'pending', '/deleted'])

    // The chooser opens in the images' own folder, with a Select button.
    expect(backend.folderRequests).toEqual([{ title: 'Choose output folder', startIn: '/', acceptLabel: 'Select', cancelLabel: 'Cancel' }])
    backend.folders.push('/out')
    await state().runActiveWorkflow()
    expect(state().presets[0]!.output_dir).toBe('/out')
    expect(backend.sent.at(-1)!.args.outputDir).toBe('/out')
  })

  test('dropping a file the list already holds adds nothing and runs nothing', async () => {
    const { state, commands } = await setup(saveAsIn('/out'), ['done'])
    await state().handleDroppedImages(['/a.png'])
    await state().handleDroppedImages(['/a.png'])
    expect(commands()).toEqual(['load_images', 'compress_batch'])
  })

  test('an overwrite preset only adds; the run asks with the count and No changes nothing', async () => {
    const { backend, state, commands } = await setup(overwrite, ['done', 'done'])
    await state().handleDroppedImages(['/a.png', '/b.png'])
    expect(commands()).toEqual(['load_images'])
    await state().runActiveWorkflow()
    expect(backend.asked).toEqual([{
      message: 'Overwrite 2 original files? The originals go to the Trash; Undo Last Run puts them back.', title: 'Confirm overwrite', okLabel: 'Overwrite', cancelLabel: 'Cancel',
    }])
    expect([commands(), state().files.map((f) => f.status)]).toEqual([['load_images'], ['pending', 'pending']])

    backend.answers.push(true)
    await state().runActiveWorkflow()
    expect(backend.sent.at(-1)!.args).toMatchObject({
      outputDir: null, overwrite: true,
      resizeStep: { id: 'resize-scale-50', name: 'Scale to 50%', mode: 'scale', value: 0.5, builtIn: true, nameCustomized: false },
    })
    await state().saveConfig()
    expect(JSON.parse(backend.text!).lastRun).toMatchObject({ outputDir: '/src', successCount: 2 })
  })

  test('an overwrite preset that deletes originals says so, and the run passes both file options', async () => {
    const deleting = documentWith((doc) => {
      doc.workflows.items[0]!.steps = [{ id: 's', type: 'compression', presetId: 'preset-basic-overwrite' }]
      Object.assign(doc.compression.presets.find((p) => p.id === 'preset-basic-overwrite')!, { deleteOriginals: true, keepDates: true })
    })
    const { backend, state } = await setup(deleting, ['done'])
    await state().handleDroppedImages(['/a.png'])
    backend.answers.push(true)
    await state().runActiveWorkflow()
    expect(backend.asked.map((q) => [q.message, q.title])).toEqual([['Overwrite 1 original file? The original is deleted: this cannot be undone.', 'Confirm overwrite']])
    expect(backend.sent.at(-1)!.args).toMatchObject({ overwrite: true, trashOriginals: false, keepDates: true })
  })

  test('Undo Last Run reports what came back and what was left, or why it failed; a new run forgets it', async () => {
    const { backend, state } = await setup(saveAsIn('/out'), ['done'])
    const left = [{ path: '/out/a.png', reason: 'changed since the run' }]
    backend.handlers.undo_last_run = () => ({ run: 'job-1', restored: 0, removed: 2, left })
    await state().handleDroppedImages(['/a.png'])
    await state().undoLastRun()
    expect([state().isUndoing, state().lastUndo]).toEqual([false, { outcome: { run: 'job-1', restored: 0, removed: 2, left }, error: null }])

    backend.handlers.undo_last_run = () => { throw new Error('There is no run to undo') }
    await state().undoLastRun()
    expect(state().lastUndo).toEqual({ outcome: null, error: 'There is no run to undo' })
    await state().handleDroppedImages(['/b.png'])
    expect(state().lastUndo).toBeNull()
  })

  test('images dropped during a run wait as pending; finished entries are never sent again', async () => {
    const { backend, state } = await setup(saveAsIn('/out'), ['done', 'done'])
    const compress = backend.handlers.compress_batch!
    backend.handlers.compress_batch = async (args, b) => {
      await state().handleDroppedImages(['/late.png'])
      return compress(args, b)
    }
    await state().handleDroppedImages(['/a.png'])
    expect(state().files.map((f) => [f.name, f.status])).toEqual([['a.png', 'done'], ['late.png', 'pending']])
    backend.handlers.compress_batch = compress
    await state().runActiveWorkflow()
    expect((backend.sent.at(-1)!.args.images as Img[]).map((i) => i.name)).toEqual(['late.png'])
  })

  test('a second press while the first run is still preparing starts nothing', async () => {
    const { state, commands } = await setup(saveAsIn('/out'), ['done'])
    await state().addImages(['/a.png'])
    await Promise.all([state().runActiveWorkflow(), state().runActiveWorkflow()])
    expect(commands().filter((c) => c === 'compress_batch')).toHaveLength(1)
  })

  test('a failing command marks the run failed, passes the failure on and leaves the flags clear', async () => {
    const { backend, state } = await setup(saveAsIn('/out'))
    backend.handlers.compress_batch = () => Promise.reject(new Error('Output directory is required'))
    await state().addImages(['/a.png'])
    await expect(state().runActiveWorkflow()).rejects.toThrow('Output directory is required')
    // No event arrived: the row never started.
    expect([state().lastSaveStatus, state().runPhase.step, state().activeBatch.ids.size, state().files[0]!.status, backend.listening])
      .toEqual(['error', 'idle', 0, 'pending', []])
  })
})

describe('upload workflows', () => {
  test('not ready: dropped images are only added and the run refuses with a clear text', async () => {
    const { state, commands } = await setup(uploadWorkflow(false), ['done'])
    await state().handleDroppedImages(['/a.png'])
    expect(commands()).toEqual(['load_images'])
    await expect(state().runActiveWorkflow()).rejects.toThrow('Upload workflow is not fully configured')
    expect(state().lastSaveStatus).toBe('error')
  })

  test('compressed files are uploaded with the provider and workflow; addresses fill the rows and copy in three formats', async () => {
    const { backend, store, state, commands } = await setup(uploadWorkflow(true), ['done', 'error', 'done'], ['done', 'error'])
    const phases: string[] = []
    store.subscribe((s, before) => void (s.runPhase !== before.runPhase && phases.push(s.runPhase.step)))
    await state().handleDroppedImages(['/a.png', '/b.png', '/c[1].png'])
    expect(commands()).toEqual(['load_images', 'compress_batch', 'upload_batch'])
    expect(phases).toEqual(['starting', 'compressing', 'uploading', 'idle'])
    const { args } = backend.sent[2]!
    expect(Object.keys(args).sort()).toEqual(['files', 'jobId', 'provider', 'workflow'])
    expect(args.files).toEqual([
      { id: 'id-/a.png', sourcePath: '/out/a.png', originalName: 'a.png' },
      { id: 'id-/c[1].png', sourcePath: '/out/c[1].png', originalName: 'c[1].png' },
    ])
    expect(args.provider).toEqual(provider)
    expect((args.workflow as { id: string }).id).toBe('workflow-compress-and-upload')
    expect(args.jobId).toMatch(/^upload-\d+-[0-9a-z]{6}$/)
    expect(backend.listening).toEqual([])
    expect(state().files.map((f) => [f.uploadStatus, f.uploadedUrl ?? f.uploadError ?? null, f.providerId ?? null])).toEqual([
      ['done', 'https://cdn/2025/a.png', 'prov'],
      ['idle', null, null],
      ['error', 'AccessDenied', 'prov'],
    ])
    expect(state().lastSaveStatus).toBe('error')

    const id = state().files[0]!.id
    await state().copyUploadUrl(id)
    await state().copyUploadMarkdown(id)
    await state().copyUploadHtml(id)
    await state().copyUploadUrl(state().files[1]!.id)
    expect(backend.clipboard).toEqual(['https://cdn/2025/a.png', '![a.png](https://cdn/2025/a.png)', '<img src="https://cdn/2025/a.png" alt="a.png" />'])
  })

  test('when every image failed to compress nothing is uploaded and the run failed', async () => {
    const { state, commands } = await setup(uploadWorkflow(true), ['error'])
    await state().handleDroppedImages(['/a.png'])
    expect([commands(), state().lastSaveStatus]).toEqual([['load_images', 'compress_batch'], 'error'])
  })
})

describe('upload from the clipboard', () => {
  const notified = (backend: FakeBackend) =>
    backend.sent.filter((c) => c.command === 'notify_clipboard_upload').map(({ args }) => [args.message, args.link ?? null])
  const uploadingWithLinks = (format: 'url' | 'markdown' | 'html') => {
    const doc = JSON.parse(uploadWorkflow(true)) as AppConfigFile
    doc.preferences.linkFormat = format
    return serializeDocument(doc)
  }

  test.each([
    ['url', 'https://cdn/2025/Pasted image.png'],
    ['markdown', '![Pasted image.png](https://cdn/2025/Pasted image.png)'],
    ['html', '<img src="https://cdn/2025/Pasted image.png" alt="Pasted image.png" />'],
  ] as const)('the active workflow runs on the image and its link is copied as %s', async (format, link) => {
    const { backend, state, commands } = await setup(uploadingWithLinks(format), ['done'], ['done'])
    await state().uploadClipboard(['/Pasted image.png'])
    expect(commands()).toEqual(['load_images', 'compress_batch', 'upload_batch', 'notify_clipboard_upload'])
    expect(notified(backend)).toEqual([[`Link copied to the clipboard:\n${link}`, link]])
  })

  test.each([
    ['a workflow without upload', saveAsIn('/out'), [], [], 'The workflow “Compress only” does not upload.'],
    ['an upload not set up', uploadWorkflow(false), [], [], 'is not fully set up'],
    ['a failed upload', uploadWorkflow(true), ['done'], ['error'], 'The clipboard image was not uploaded: AccessDenied'],
    ['a failed compression', uploadWorkflow(true), ['error'], [], 'The clipboard image was not uploaded: '],
  ] as const)('%s is said in the notification, and no link is copied', async (_, settings, outcomes, uploads, said) => {
    const { backend, state } = await setup(settings, [...outcomes], [...uploads])
    await state().uploadClipboard(['/Pasted image.png'])
    const [[message, link]] = notified(backend) as [[string, string | null]]
    expect([message.includes(said), link]).toEqual([true, null])
  })
})

describe('list operations', () => {
  test('reveal uses the saved file once there is one; failures are only logged', async () => {
    const { backend, state } = await setup(saveAsIn('/out'), ['done'])
    backend.handlers.reveal_in_folder = ({ path }) => (path === '/b.png' ? Promise.reject(new Error('No such file')) : null)
    await state().handleDroppedImages(['/a.png'])
    await state().addImages(['/b.png'])
    await state().revealFileInFolder(state().files[0]!.id)
    await state().revealFileInFolder(state().files[1]!.id)
    expect(backend.sent.filter((c) => c.command === 'reveal_in_folder').map((c) => c.args.path)).toEqual(['/out/a.png', '/b.png'])
    expect(backend.logs).toEqual([['Failed to reveal file in folder', 'No such file']])
  })

  test('clearing during a run empties the list; the run no longer reports into it', async () => {
    const { backend, state } = await setup(saveAsIn('/out'), ['done'])
    const compress = backend.handlers.compress_batch!
    backend.handlers.compress_batch = (args, b) => {
      state().clearAll()
      return compress(args, b)
    }
    await state().handleDroppedImages(['/a.png'])
    expect([state().files, state().activeBatch.ids.size, state().lastSaveStatus]).toEqual([[], 0, 'idle'])
    // Nobody sees that run any more: it is stopped.
    expect(backend.sent.filter((c) => c.command === 'cancel_batch').map((c) => c.args.jobId)).toEqual([backend.sent[1]!.args.jobId])
  })
})

describe('one run at a time', () => {
  test('Run pressed while a drop asks for the folder opens no second dialog; the drop\'s choice runs', async () => {
    const { backend } = await setup(saveAsIn('/deleted'), ['done'])
    let choose: (folder: string | null) => void = () => {}
    let dialogs = 0
    const deps = backend.deps(ctx)
    deps.dialogs.chooseDirectory = () => {
      dialogs++
      return new Promise((resolve) => (choose = resolve))
    }
    const withDialog = createAppStore(deps, 'en-US')
    await withDialog.getState().initializeConfig()
    const dropped = withDialog.getState().handleDroppedImages(['/a.png'])
    await vi.waitFor(() => expect(dialogs).toBe(1))
    expect(withDialog.getState().runPhase).toEqual({ step: 'starting' })
    await withDialog.getState().runActiveWorkflow()
    await withDialog.getState().handleDroppedImages(['/b.png'])
    expect(dialogs).toBe(1)
    choose('/chosen')
    await dropped
    expect(backend.sent.filter((c) => c.command === 'compress_batch').map((c) => [c.args.outputDir, (c.args.images as Img[]).map((i) => i.name)]))
      .toEqual([['/chosen', ['a.png']]])
    expect(withDialog.getState().files.map((f) => f.status)).toEqual(['done', 'pending'])
  })

  test('a result keeps the workflow it ran with when another is selected', async () => {
    const { state } = await setup(saveAsIn('/out'), ['done'])
    await state().handleDroppedImages(['/a.png'])
    await state().selectWorkflow('workflow-compress-and-upload')
    expect([state().lastRun?.workflow.id, state().lastSaveStatus]).toEqual(['workflow-compress-only', 'saved'])
  })
})

describe('stopping a run', () => {
  /** A batch that starts `started` images, then waits for cancel_batch and replies as a stopped batch does. */
  function stoppable(backend: FakeBackend, started: number) {
    let stop: () => void = () => {}
    const stopped = new Promise<void>((resolve) => (stop = resolve))
    backend.handlers.cancel_batch = () => {
      stop()
      return null
    }
    backend.handlers.compress_batch = async ({ images, jobId, outputDir }, b) => {
      const event = `compress-progress:${jobId}`
      const list = images as Img[]
      const finals = list.map((img, i): ProgressPayload =>
        i < started
          ? { id: img.id, status: 'done', progress: 100, compressed_size: 400, ratio: 0.6, temp_path: `${outputDir}/${img.name}`, error: null }
          : { id: img.id, status: 'pending', progress: null, compressed_size: 0, ratio: 0, temp_path: '', error: null })
      list.slice(0, started).forEach((img) => b.emit(event, { id: img.id, status: 'compressing', progress: 4, compressed_size: 0, ratio: 0, temp_path: '', error: null }))
      await stopped
      finals.slice(0, started).forEach((p) => b.emit(event, p))
      return finals
    }
  }

  test('Stop cancels the job: started images finish, the rest are pending for the next run, no upload starts', async () => {
    const { backend, state, commands } = await setup(uploadWorkflow(true))
    stoppable(backend, 1)
    const run = state().handleDroppedImages(['/a.png', '/b.png', '/c.png'])
    await vi.waitFor(() => expect(state().files[0]!.status).toBe('compressing'))
    // Rows switch to compressing when their image starts, not when the run does.
    expect(state().files.map((f) => f.status)).toEqual(['compressing', 'pending', 'pending'])
    await state().stopRun()
    await run
    const [compress] = backend.sent.filter((c) => c.command === 'compress_batch')
    expect(backend.sent.find((c) => c.command === 'cancel_batch')!.args).toEqual({ jobId: compress!.args.jobId })
    expect(commands()).not.toContain('upload_batch')
    expect(state().files.map((f) => f.status)).toEqual(['done', 'pending', 'pending'])
    expect([state().lastRun?.stopped, state().runPhase, state().activeBatch.ids.size]).toEqual([true, { step: 'idle' }, 0])

    backend.handlers.compress_batch = () => []
    await state().runActiveWorkflow()
    expect((backend.sent.at(-1)!.args.images as Img[]).map((i) => i.name)).toEqual(['b.png', 'c.png'])
  })

  test('a stop the back end refuses is logged and the run goes on as before', async () => {
    const { backend, state } = await setup(saveAsIn('/out'))
    stoppable(backend, 1)
    const cancel = backend.handlers.cancel_batch!
    backend.handlers.cancel_batch = () => Promise.reject(new Error('command cancel_batch not found'))
    const run = state().handleDroppedImages(['/a.png'])
    await vi.waitFor(() => expect(state().runPhase.step).toBe('compressing'))
    await state().stopRun()
    expect([state().runPhase, backend.logs]).toEqual([{ step: 'compressing', stopping: false }, [['Failed to stop the batch', 'command cancel_batch not found']]])
    cancel({ jobId: '' }, backend)
    await run
    expect(state().lastRun?.stopped).toBe(false)
  })
})

describe('events', () => {
  test('the events of one delivery are applied in one store update, each image in its own order', async () => {
    const { backend, store, state } = await setup(saveAsIn('/out'))
    const count = 2000
    backend.handlers.load_images = ({ paths }) =>
      (paths as string[]).map((path) => ({ id: path, path, name: path.slice(1), format: 'png', original_size: 1000, width: 4, height: 3, thumbnail: '' }))
    backend.handlers.compress_batch = async ({ images, jobId }, b) => {
      const event = `compress-progress:${jobId}`
      const steps = [4, 8, 22, 36, 84, 92]
      // Seven events per image, interleaved across images, in deliveries of 700.
      const all = steps.flatMap((progress) => (images as Img[]).map((img) => ({ id: img.id, status: 'compressing', progress, compressed_size: 0, ratio: 0, temp_path: '', error: null })))
      all.push(...(images as Img[]).map((img) => ({ id: img.id, status: 'done', progress: 100, compressed_size: 250, ratio: 0.75, temp_path: `/out/${img.name}`, error: null })))
      for (let i = 0; i < all.length; i += 700) {
        all.slice(i, i + 700).forEach((p) => b.emit(event, p))
        await new Promise((r) => setTimeout(r, 0))
      }
      return []
    }
    await state().addImages(Array.from({ length: count }, (_, i) => `/${i}.png`))
    let updates = 0
    const progressSeen = new Map<string, number[]>()
    const unsubscribe = store.subscribe((s, before) => {
      if (s.files === before.files) return
      updates++
      s.files.forEach((f, i) => {
        if (f !== before.files[i] && f.compressionProgress !== undefined) progressSeen.set(f.id, [...(progressSeen.get(f.id) ?? []), f.compressionProgress])
      })
    })
    await state().runActiveWorkflow()
    unsubscribe()
    const deliveries = (count * 7) / 700
    expect(updates).toBe(deliveries)
    expect(state().totals).toMatchObject({ doneCount: count, compressedSize: count * 250, doneOriginalSize: count * 1000 })
    expect(progressSeen.get('/0.png')).toEqual([4, 8, 22, 36, 84, 92, 100])
  })
})
