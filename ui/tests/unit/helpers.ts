// Shared set-up for the unit tests: a catalogue-backed model context with predictable ids,
// and an in-memory stand-in for the two settings commands of the back end.
import { createCatalogue } from '../../src/i18n/catalogue'
import type { Locale } from '../../src/i18n/locale'
import type { Listen } from '../../src/ipc/client'
import type { Confirmation, FolderRequest } from '../../src/ipc/records'
import type { CommandArgs, CommandName, CommandReply, Invoke } from '../../src/ipc/commands'
import { catalogueContext, type ModelContext } from '../../src/settings-model/context'

export function testContext(detectedLocale: Locale = 'en-US'): ModelContext {
  let n = 0
  return catalogueContext(createCatalogue('en-US'), detectedLocale, (prefix) => `${prefix}-1700000000000-${(n++).toString(36).padStart(6, '0')}`)
}

type Answer = (command: CommandName, args: Record<string, unknown>) => Promise<unknown>

/** A stand-in that answers whatever the test makes it answer; the page's calls are still checked. */
const untyped = (answer: Answer): Invoke => ((command: CommandName, args?: object) => answer(command, { ...args })) as Invoke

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

  invoke: Invoke = untyped(async (command, args) => {
    this.calls.push(command)
    if (command === 'read_app_config') {
      if (this.failRead) throw new Error(this.failRead)
      return this.text
    }
    if (command === 'write_app_config') {
      if (this.writeDelayMs) await new Promise((r) => setTimeout(r, this.writeDelayMs))
      if (this.failWrite) throw new Error(this.failWrite)
      this.text = args.content as string
      this.writes.push(this.text)
      return null
    }
    throw new Error(`unexpected command ${command}`)
  })
}


export class MemoryStorage {
  readonly items = new Map<string, string>()
  getItem = (key: string) => this.items.get(key) ?? null
  setItem = (key: string, value: string) => void this.items.set(key, value)
  removeItem = (key: string) => void this.items.delete(key)
}

type Handler<C extends CommandName> = (args: CommandArgs<C>, backend: FakeBackend) => CommandReply<C> | Promise<CommandReply<C>>

/**
 * The back end and shell for store tests: the settings commands of FakeConfigBackend, any
 * other command answered by a handler, events delivered to the page's subscriptions, and
 * dialogs answered from queues. Every command and subscription is recorded.
 */
export class FakeBackend extends FakeConfigBackend {
  readonly sent: Array<{ command: string; args: Record<string, unknown> }> = []
  readonly subscriptions: string[] = []
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>()
  readonly handlers: { [C in CommandName]?: Handler<C> } = {}
  readonly clipboard: string[] = []
  readonly logs: Array<[string, unknown]> = []
  folders: Array<string | null> = []
  existing = new Set<string>()
  answers: boolean[] = []
  asked: Array<Omit<Confirmation, 'kind'>> = []
  /** The folder choosers opened. */
  folderRequests: FolderRequest[] = []

  constructor(text: string | null = null) {
    super(text)
    const settings = this.invoke as (command: CommandName, args: object) => Promise<unknown>
    this.invoke = untyped(async (command, args) => {
      if (command === 'read_app_config' || command === 'write_app_config') return settings(command, args)
      this.sent.push({ command, args })
      const handler = this.handlers[command] as ((args: object, backend: FakeBackend) => unknown) | undefined
      if (!handler) throw new Error(`command ${command} not found`)
      return await handler(args, this)
    })
  }

  listen: Listen = async <T>(event: string, handler: (payload: T) => void) => {
    this.subscriptions.push(event)
    const set = this.listeners.get(event) ?? new Set()
    this.listeners.set(event, set)
    const wrapped = (payload: unknown) => handler(payload as T)
    set.add(wrapped)
    return () => void set.delete(wrapped)
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload)
  }

  /** Events currently subscribed to. */
  get listening(): string[] {
    return [...this.listeners].filter(([, set]) => set.size > 0).map(([event]) => event)
  }

  deps(ctx: ModelContext = testContext()) {
    return {
      invoke: this.invoke,
      listen: this.listen,
      dialogs: {
        chooseDirectory: async (request: FolderRequest) => {
          this.folderRequests.push(request)
          return this.folders.shift() ?? null
        },
        fileExists: async (path: string) => this.existing.has(path),
        ask: async (question: Omit<Confirmation, 'kind'>) => {
          this.asked.push(question)
          return this.answers.shift() ?? false
        },
      },
      writeClipboard: async (text: string) => void this.clipboard.push(text),
      now: () => new Date(Date.UTC(2025, 0, 2, 3, 4, 5)),
      storage: new MemoryStorage(),
      log: (message: string, error?: unknown) => void this.logs.push([message, error]),
      context: () => ctx,
      applyLocale: () => {},
    }
  }
}
