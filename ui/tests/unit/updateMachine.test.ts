import { describe, expect, test } from 'vitest'
import type { DownloadNotice, FoundUpdate, Updater, UpdateSource } from '../../src/shell/services'
import { createUpdateMachine } from '../../src/updates/updateMachine'

/** An updater that answers with scripted results and records the percent seen after each notice. */
function scripted(found: FoundUpdate | null | Error, notices: DownloadNotice[] = [], installError?: Error, source: UpdateSource = 'self') {
  const percents: number[] = []
  const calls: string[] = []
  const updater: Updater = {
    source: async () => source,
    check: async () => {
      calls.push('check')
      if (found instanceof Error) throw found
      return found
    },
    downloadAndInstall: async (_update, onNotice) => {
      calls.push('install')
      for (const n of notices) {
        onNotice(n)
        percents.push(machine.state.getState().percent)
      }
      if (installError) throw installError
    },
    restart: async () => { throw new Error('restart refused') },
  }
  const machine = createUpdateMachine(updater)
  return { machine, percents, calls }
}

describe('update flow', () => {
  test('no update: latest', async () => {
    const { machine } = scripted(null)
    await machine.check()
    expect(machine.state.getState()).toMatchObject({ phase: 'latest', message: { key: 'updates.updateLatest' } })
  })

  test('an update with a known size reports rounded percentages and ends ready', async () => {
    const { machine, percents } = scripted({ version: '1.2.0', body: null }, [
      { event: 'Started', contentLength: 300 }, { event: 'Progress', chunkLength: 100 }, { event: 'Progress', chunkLength: 50 }, { event: 'Finished' },
    ])
    await machine.check()
    expect(machine.state.getState()).toMatchObject({ phase: 'available', version: '1.2.0', notes: '', message: { params: { version: '1.2.0' } } })
    await machine.downloadAndInstall()
    expect(percents).toEqual([0, 33, 50, 100])
    expect(machine.state.getState()).toMatchObject({ phase: 'ready', message: { key: 'updates.updateReady' } })
  })

  test('without a content length the percent stays 0 until ready', async () => {
    const { machine, percents } = scripted({ version: '2.0.0', body: 'notes' }, [
      { event: 'Started', contentLength: null }, { event: 'Progress', chunkLength: 10 }, { event: 'Finished' },
    ])
    await machine.check()
    await machine.downloadAndInstall()
    expect([percents, machine.state.getState().phase]).toEqual([[0, 0, 0], 'ready'])
  })

  test('failures show their text; download needs a found update', async () => {
    const { machine } = scripted(new Error('manifest signature invalid'))
    await machine.downloadAndInstall()
    expect(machine.state.getState().phase).toBe('idle')
    await machine.check()
    expect(machine.state.getState()).toMatchObject({ phase: 'error', message: { text: 'manifest signature invalid' } })
    const other = scripted({ version: '3', body: null }, [{ event: 'Started', contentLength: 10 }], new Error('download failed')).machine
    await other.check()
    await other.downloadAndInstall()
    expect(other.state.getState()).toMatchObject({ phase: 'error', message: { text: 'download failed' } })
    await other.restart()
    expect(other.state.getState().message).toEqual({ text: 'restart refused' })
  })

  test('a copy of the package manager never asks the updater and says who updates it', async () => {
    const { machine, calls } = scripted({ version: '9.0.0', body: null }, [], undefined, 'package-manager')
    await machine.readSource()
    expect(machine.state.getState()).toMatchObject({ phase: 'managed', message: { key: 'updates.packageManaged' } })
    await machine.check()
    await machine.downloadAndInstall()
    expect(machine.state.getState().phase).toBe('managed')
    expect(calls).toEqual([])
  })
})
