// The news in a change of the app store, as texts for the live regions: a run's start, its
// progress in quarters (never every event), its outcome with the upload results, files that
// could not be added, and connection tests.
import type { Translate } from '../i18n/catalogue'
import type { AppActions, AppState, ListTotals, RunRecord } from '../store/state'
import type { StoreApi } from 'zustand/vanilla'
import { translatorFor, catalogue } from '../i18n/catalogue'
import { announce, type Urgency } from './announcer'

export type News = Array<[text: string, urgency: Urgency]>

const QUARTERS = 4

const quarter = (s: AppState) => {
  const t = s.activeBatch.totals
  return t.count === 0 ? 0 : Math.floor(((t.doneCount + t.errorCount) * QUARTERS) / t.count)
}

/** `batch`: the run's entries as they ended; `run`: what the run was. */
function runOutcome(batch: ListTotals, run: RunRecord | null, t: Translate): News {
  if (!run) return []
  const { doneCount: ok, errorCount: failed, count, uploadDoneCount, uploadErrorCount } = batch
  const notStarted = count - ok - failed
  const uploads = run.workflow.steps.some((step) => step.type === 'upload')
  const parts = [
    run.stopped
      ? t('announce.stopped', { ok, notStarted })
      : failed > 0
        ? t('announce.partial', { ok, failed })
        : t(uploads && uploadDoneCount === ok ? 'announce.doneUploaded' : 'announce.done', { ok }),
  ]
  if (uploads && uploadErrorCount > 0) parts.push(t('announce.uploads', { done: uploadDoneCount, failed: uploadErrorCount }))
  const news: News = [[parts.join(' '), 'polite']]
  if (run.notUploaded > 0 && !run.stopped) news.push([t('announce.notUploaded', { count: run.notUploaded }), 'alert'])
  return news
}

export function storeNews(prev: AppState, next: AppState, t: Translate): News {
  const news: News = []
  const wasRunning = prev.activeBatch.ids.size > 0
  const running = next.activeBatch.ids.size > 0
  if (!wasRunning && running) news.push([t('announce.started', { count: next.activeBatch.totals.count }), 'polite'])
  if (wasRunning && running && prev.activeBatch.ids === next.activeBatch.ids) {
    const at = quarter(next)
    if (at > quarter(prev) && at < QUARTERS) {
      const b = next.activeBatch.totals
      news.push([t('announce.progress', { done: b.doneCount + b.errorCount, count: b.count }), 'polite'])
    }
  }
  if (prev.runPhase.step !== 'uploading' && next.runPhase.step === 'uploading') news.push([t('announce.uploading'), 'polite'])
  if (wasRunning && !running) news.push(...runOutcome(prev.activeBatch.totals, next.lastRun, t))

  const rejected = next.rejectedFiles
  if (rejected !== prev.rejectedFiles && rejected.some((r) => !prev.rejectedFiles.includes(r))) {
    news.push([t('files.rejectedTitle', { count: rejected.length }), 'alert'])
  }

  for (const [id, status] of Object.entries(next.providerConnectionStatuses)) {
    if (status === prev.providerConnectionStatuses[id] || (status !== 'success' && status !== 'error')) continue
    const prefix = t(status === 'success' ? 'settings.providers.testSuccessPrefix' : 'settings.providers.testErrorPrefix')
    news.push([`${prefix}: ${next.providerConnectionMessages[id] ?? ''}`, 'polite'])
  }
  return news
}

/** Announces the news of every change of `store` from now on; returns the unsubscribe function. */
export function announceStoreNews(store: StoreApi<AppState & AppActions>): () => void {
  return store.subscribe((next, prev) => {
    for (const [text, urgency] of storeNews(prev, next, translatorFor(catalogue, next.locale))) announce(text, urgency)
  })
}
