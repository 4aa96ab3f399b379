import { describe, expect, test } from 'vitest'
import { freshDocument } from '../../src/settings-model/builtins'
import { PROVIDER_SERVICES } from '../../src/settings-model/providerPresets'
import { serializeDocument } from '../../src/settings-model/normalize'
import { createAppStore } from '../../src/store/appStore'
import { FakeBackend, testContext } from './helpers'

async function setup(change?: (doc: ReturnType<typeof freshDocument>) => void) {
  const ctx = testContext()
  const doc = freshDocument(ctx)
  change?.(doc)
  const backend = new FakeBackend(serializeDocument(doc))
  const store = createAppStore(backend.deps(ctx), 'en-US')
  await store.getState().initializeConfig()
  const saved = () => JSON.parse(backend.text!)
  return { backend, store, s: () => store.getState(), saved }
}

const workflow = (s: { workflows: Array<{ id: string; steps: unknown[] }> }, id: string) => s.workflows.find((w) => w.id === id)!
const upload = 'workflow-compress-and-upload'

describe('provider endpoint', () => {
  test('keeps what is typed, key by key, and saves it with a scheme', async () => {
    const { s, saved } = await setup()
    const id = s().createProvider('s3-compatible')
    const typeInto = async (text: string) => {
      for (let end = 1; end <= text.length; end++) await s().updateProvider(id, { endpoint: text.slice(0, end) })
      return [s().providers[0]!.endpoint, saved().upload.providers[0].endpoint]
    }
    expect(await typeInto('http://127.0.0.1:9000')).toEqual(['http://127.0.0.1:9000', 'http://127.0.0.1:9000'])
    expect(await typeInto('10.0.0.5:9000')).toEqual(['10.0.0.5:9000', 'http://10.0.0.5:9000'])
    expect(await typeInto('s3.example.com')).toEqual(['s3.example.com', 'https://s3.example.com'])
  })
})

describe('compression presets', () => {
  test('a new preset copies the active one, is numbered and selected; a copy is named after the display name', async () => {
    const { s, saved } = await setup((doc) => {
      doc.compression.presets[0]!.output_dir = '/out'
      doc.compression.presets[0]!.filenameStrategy = 'suffix'
    })
    const id = s().createPreset()
    const created = s().presets.at(-1)!
    expect(created).toMatchObject({ id, name: 'New preset 6', output_format: 'original', quality: 75, output_mode: 'save-as',
      output_dir: '/out', filenameStrategy: 'suffix', builtIn: false })
    expect(s().selectedPresetId).toBe(id)
    const copy = s().duplicatePreset('preset-webp-save-as')
    expect(s().presets.map((p) => p.id).slice(1, 3)).toEqual(['preset-webp-save-as', copy])
    expect(s().presets[2]).toMatchObject({ name: 'WebP - Save as Copy', builtIn: false, nameCustomized: false })
    await s().saveConfig()
    expect(saved().compression.presets).toHaveLength(7)
  })

  test('overwrite empties the folder; typing the built-in name back follows the language again', async () => {
    const { s } = await setup((doc) => void (doc.compression.presets[0]!.output_dir = '/out'))
    await s().updatePreset('preset-basic-save-as', { output_mode: 'overwrite' })
    await s().updatePreset('preset-basic-save-as', { name: 'Mine' })
    expect(s().presets[0]).toMatchObject({ output_dir: '', name: 'Mine', nameCustomized: true })
    await s().updatePreset('preset-basic-save-as', { name: 'Basic - Save as ' })
    expect(s().presets[0]!.nameCustomized).toBe(false)
  })

  test('deleting moves workflows to the selected preset; the last preset stays', async () => {
    const { s } = await setup()
    await s().deletePreset('preset-webp-save-as')
    expect(workflow(s(), upload).steps[0]).toMatchObject({ presetId: 'preset-basic-save-as' })
    for (const p of [...s().presets]) await s().deletePreset(p.id)
    expect(s().presets).toHaveLength(1)
  })

  test('choosing a folder stores it; a cancelled dialog keeps the old one; clearing empties it', async () => {
    const { backend, s } = await setup((doc) => void (doc.compression.presets[0]!.output_dir = '/old'))
    await s().chooseOutputDirectoryForPreset('preset-basic-save-as')
    expect(s().presets[0]!.output_dir).toBe('/old')
    backend.folders.push('/new')
    await s().chooseOutputDirectoryForPreset('preset-basic-save-as')
    expect(s().presets[0]!.output_dir).toBe('/new')
    // The chooser opens where the preset saves.
    expect(backend.folderRequests.map((r) => r.startIn)).toEqual(['/old', '/old'])
    await s().clearPresetOutputDirectory('preset-basic-save-as')
    expect(s().presets[0]!.output_dir).toBe('')
  })
})

describe('resize presets', () => {
  test.each([
    ['resize-long-edge-1600', { mode: 'scale' }, 0.99],
    ['resize-scale-50', { mode: 'width' }, 1],
    ['resize-scale-50', { value: 0 }, 0.01],
    ['resize-scale-50', { value: 1.2 }, 0.99],
    ['resize-width-1200', { value: 0 }, 1],
    ['resize-width-1200', { value: 799.6 }, 800],
  ] as const)('%s with %j stores %d', async (id, changes, value) => {
    const { s } = await setup()
    await s().updateResizePreset(id, changes)
    expect(s().resizePresets.find((p) => p.id === id)!.value).toBe(value)
  })

  test('deleting the one a workflow uses removes that resize step', async () => {
    const { s } = await setup((doc) => {
      doc.workflows.items[0]!.steps.unshift({ id: 'r', type: 'resize', presetId: 'resize-width-1200' })
    })
    await s().deleteResizePreset('resize-width-1200')
    expect(workflow(s(), 'workflow-compress-only').steps.map((st) => (st as { type: string }).type)).toEqual(['compression'])
  })
})

describe('providers', () => {
  test.each(PROVIDER_SERVICES.map((service) => [service.preset, service] as const))('a new %s provider', async (preset, service) => {
    const { s } = await setup((doc) => void (doc.workflows.selectedWorkflowId = upload))
    const id = s().createProvider(preset)
    expect(s().providers[0]).toMatchObject({ id, name: `${service.nameWord} 1`, type: service.type, preset,
      region: service.region, endpoint: service.endpoint, forcePathStyle: service.forcePathStyle, bucket: '' })
    expect(s().selectedProviderId).toBe(id)
    // The active workflow's empty upload step takes it.
    expect(workflow(s(), upload).steps[1]).toMatchObject({ providerId: id })
  })

  test('editing resets the test status; deleting leaves the upload step without provider', async () => {
    const { backend, s } = await setup()
    const id = s().createProvider('minio')
    await s().addUploadStepToWorkflow('workflow-compress-only', id)
    backend.handlers.test_upload_provider_connection = () => ({ success: false, message: 'NoSuchBucket', resolvedEndpoint: '', resolvedRegion: '' })
    await s().testProviderConnection(id)
    expect([s().providerConnectionStatuses[id], s().providerConnectionMessages[id]]).toEqual(['error', 'NoSuchBucket'])
    expect(backend.sent.at(-1)!.args).toEqual({ provider: { ...s().providers[0], endpoint: 'http://127.0.0.1:9000' } })
    await s().updateProvider(id, { endpoint: 'localhost:9000' })
    expect(s().providerConnectionStatuses[id]).toBe('idle')

    backend.handlers.test_upload_provider_connection = () => Promise.reject(new Error('connect timeout'))
    await s().testProviderConnection(id)
    expect(s().providerConnectionMessages[id]).toBe('connect timeout')
    await s().deleteProvider(id)
    expect([workflow(s(), 'workflow-compress-only').steps[1], s().providerConnectionStatuses]).toEqual([
      expect.objectContaining({ type: 'upload', providerId: '' }), {},
    ])
  })
})

describe('workflows', () => {
  test('steps are added in flow order and a provider change selects the provider', async () => {
    const { s } = await setup((doc) => {
      doc.upload.providers = [{ ...freshProvider('p1') }, { ...freshProvider('p2') }]
    })
    const id = s().createWorkflow()
    expect(workflow(s(), id)).toMatchObject({ steps: [{ type: 'compression', presetId: 'preset-basic-save-as' }] })
    expect(s().workflows.at(-1)!.name).toBe('New workflow 3')
    s().addUploadStepToWorkflow(id, '')
    s().addResizeStepToWorkflow(id)
    await s().updateUploadStep(id, { providerId: 'p2', pathTemplate: 'img/{yyyy}' })
    expect(workflow(s(), id).steps).toMatchObject([
      { type: 'resize', presetId: 'resize-long-edge-1600' },
      { type: 'compression' },
      { type: 'upload', providerId: 'p2', pathTemplate: 'img/{yyyy}', filenameStrategy: 'original' },
    ])
    expect(s().selectedProviderId).toBe('p2')
    await s().setWorkflowCompressionPreset(id, 'preset-avif-save-as')
    await s().setWorkflowResizePreset(id, 'resize-width-1200')
    await s().selectWorkflow('workflow-compress-only')
    expect([s().selectedPresetId, s().selectedWorkflowId]).toEqual(['preset-basic-save-as', 'workflow-compress-only'])
    await s().selectWorkflow(id)
    expect([s().selectedPresetId, s().selectedResizePresetId, s().selectedProviderId]).toEqual(['preset-avif-save-as', 'resize-width-1200', 'p2'])
    await s().removeUploadStepFromWorkflow(id)
    await s().removeResizeStepFromWorkflow(id)
    expect(workflow(s(), id).steps).toHaveLength(1)
  })

  test('workflows added and deleted are saved as edited; the last one stays', async () => {
    const { s, saved } = await setup()
    const id = s().createWorkflow()
    await s().updateWorkflowName(id, 'To R2')
    expect(saved().workflows.items.map((w: { name: string }) => w.name)).toEqual(['Compress only', 'Compress and upload', 'To R2'])
    await s().deleteWorkflow('workflow-compress-only')
    await s().deleteWorkflow(upload)
    await s().deleteWorkflow(id)
    expect(saved().workflows).toMatchObject({ selectedWorkflowId: id, items: [{ id, name: 'To R2' }] })
  })
})

function freshProvider(id: string) {
  return { id, name: id, type: 'aws-s3' as const, preset: 'aws-s3' as const, accountId: '', bucket: '', region: 'us-east-1', endpoint: '',
    accessKeyId: '', secretAccessKey: '', sessionToken: '', publicBaseUrl: '', pathPrefix: '', forcePathStyle: false }
}
