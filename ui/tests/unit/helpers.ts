// Shared set-up for the unit tests: a catalogue-backed model context with predictable ids,
// and an in-memory stand-in for the two settings commands of the back end.
import { createCatalogue } from '../../src/i18n/catalogue'
import type { Locale } from '../../src/i18n/locale'
import type { Invoke } from '../../src/ipc/client'
import { catalogueContext, type ModelContext } from '../../src/settings-model/context'

export function testContext(detectedLocale: Locale = 'en-US'): ModelContext {
  let n = 0
  return catalogueContext(createCatalogue('en-US'), detectedLocale, (prefix) => `${prefix}-1700000000000-${(n++).toString(36).padStart(6, '0')}`)
}

export class FakeConfigBackend {
  /** The text of settings.json; null when there is no file. */
  text: string | null
  readonly calls: string[] = []
  readonly writes: string[] = []
  failRead: string | null = null
  failWrite: string | null = null
  writeDelayMs = 0

  constructor(text: string | null = null) {
    this.text = text
  }

  invoke: Invoke = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    this.calls.push(command)
    if (command === 'read_app_config') {
      if (this.failRead) throw new Error(this.failRead)
      return this.text as T
    }
    if (command === 'write_app_config') {
      if (this.writeDelayMs) await new Promise((r) => setTimeout(r, this.writeDelayMs))
      if (this.failWrite) throw new Error(this.failWrite)
      this.text = args.content as string
      this.writes.push(this.text)
      return null as T
    }
    throw new Error(`unexpected command ${command}`)
  }
}

export class MemoryStorage {
  readonly items = new Map<string, string>()
  getItem = (key: string) => this.items.get(key) ?? null
  setItem = (key: string, value: string) => void this.items.set(key, value)
  removeItem = (key: string) => void this.items.delete(key)
}
