// A preset's size limit: "At most N KB/MB", the lowest quality it may use, and whether it may
// shrink an image that does not fit. KB and MB are decimal here (1 KB = 1,000 bytes), as limits
// are usually stated by the sites that set them.
import { useState } from 'react'
import { Select } from '../../components/Select'
import { Switch } from '../../components/Switch'
import { useT } from '../../page'
import type { CompressionPresetConfig } from '../../settings-model/types'
import { Field } from './parts'

const UNITS = { KB: 1000, MB: 1_000_000 } as const
type Unit = keyof typeof UNITS
/** What a newly switched-on limit starts at: a common banner limit. */
const FIRST_LIMIT = 150_000

const unitFor = (bytes: number): Unit => (bytes >= UNITS.MB && bytes % UNITS.MB === 0 ? 'MB' : 'KB')

type LimitChanges = Partial<Pick<CompressionPresetConfig, 'maxSize' | 'minQuality' | 'allowSmallerDimensions'>>

export function SizeLimitFields({ preset, update, field }: { preset: CompressionPresetConfig; update: (changes: LimitChanges) => void; field: (name: string) => string }) {
  const t = useT()
  const [unit, setUnit] = useState<Unit>(unitFor(preset.maxSize ?? FIRST_LIMIT))
  const limited = preset.maxSize !== null
  const amount = limited ? preset.maxSize! / UNITS[unit] : 0
  const setAmount = (text: string) => {
    const value = Number(text)
    if (Number.isFinite(value) && value > 0) update({ maxSize: Math.max(1, Math.round(value * UNITS[unit])) })
  }

  return (
    <>
      <Field title={t('settings.presets.sizeLimitTitle')} description={t('settings.presets.sizeLimitDescription')} htmlFor={field('max-size')}>
        <div className="flex items-center gap-2">
          <Switch checked={limited} label={t('settings.presets.sizeLimitOn')}
            onChange={(on) => {
              setUnit(unitFor(FIRST_LIMIT))
              update({ maxSize: on ? FIRST_LIMIT : null })
            }} />
          <span className="text-[12.5px]">{t('settings.presets.sizeLimitOn')}</span>
          {limited ? (
            <>
              <input id={field('max-size')} type="number" min={0} step="any" value={amount} aria-label={t('settings.presets.sizeLimitValue')}
                onChange={(e) => setAmount(e.target.value)} className="field-input w-24 font-mono text-[12px]" />
              <Select label={t('settings.presets.sizeLimitUnit')} value={unit}
                onChange={(next) => {
                  setUnit(next as Unit)
                  update({ maxSize: Math.max(1, Math.round(amount * UNITS[next as Unit])) })
                }}
                options={(Object.keys(UNITS) as Unit[]).map((u) => ({ value: u, label: u }))} />
            </>
          ) : null}
        </div>
      </Field>
      {limited ? (
        <div className="grid grid-cols-2 gap-4">
          <Field title={t('settings.presets.minQualityTitle')} description={t('settings.presets.minQualityDescription')} htmlFor={field('min-quality')}>
            <input id={field('min-quality')} type="number" min={1} max={100} value={preset.minQuality}
              onChange={(e) => {
                const value = Math.round(Number(e.target.value))
                if (value >= 1 && value <= 100) update({ minQuality: value })
              }}
              className="field-input w-24 font-mono text-[12px]" />
          </Field>
          <Field title={t('settings.presets.allowSmallerTitle')} description={t('settings.presets.allowSmallerDescription')}>
            <Switch checked={preset.allowSmallerDimensions} label={t('settings.presets.allowSmallerTitle')}
              onChange={(allowSmallerDimensions) => update({ allowSmallerDimensions })} />
          </Field>
        </div>
      ) : null}
    </>
  )
}
