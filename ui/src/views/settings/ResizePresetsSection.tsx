// Resize presets: how images are shrunk before compression.
import { Plus } from 'lucide-react'
import { useState } from 'react'
import { Select } from '../../components/Select'
import { appStore, useApp, useNames, useT } from '../../page'
import { BUILT_IN_GROUPS, displayName } from '../../settings-model/names'
import { RESIZE_MODES, type ResizePresetConfig } from '../../settings-model/types'
import { Field, RecordCard, SectionHeading, TextField } from './parts'
import { useSettingsView } from './settingsViewApi'

const MODE_KEYS = { 'long-edge': 'modeLongEdge', width: 'modeWidth', height: 'modeHeight', scale: 'modeScale' } as const

/** Pixels, or percent in scale mode, as the field shows them. */
const shownValue = (p: ResizePresetConfig) => String(Math.round(p.mode === 'scale' ? p.value * 100 : p.value))

function ResizeValueField({ preset, id }: { preset: ResizePresetConfig; id: string }) {
  // While typing, the field keeps the text as typed; the store keeps the clamped number.
  const [draft, setDraft] = useState<string | null>(null)
  const scale = preset.mode === 'scale'
  return (
    <input
      id={id}
      type="number"
      min={1}
      step={1}
      max={scale ? 99 : undefined}
      value={draft ?? shownValue(preset)}
      onFocus={() => setDraft(shownValue(preset))}
      onBlur={() => setDraft(null)}
      onChange={(e) => {
        setDraft(e.target.value)
        const typed = e.target.value === '' ? 0 : Number(e.target.value)
        void appStore.getState().updateResizePreset(preset.id, { value: scale ? typed / 100 : typed })
      }}
      className="field-input font-mono"
    />
  )
}

function ResizeForm({ preset }: { preset: ResizePresetConfig }) {
  const t = useT()
  const names = useNames()
  const store = appStore.getState()
  const field = (name: string) => `resize-${preset.id}-${name}`
  return (
    <>
      <Field title={t('settings.resizePresets.nameTitle')} htmlFor={field('name')}>
        <TextField id={field('name')} value={displayName(preset, BUILT_IN_GROUPS.resize, names)}
          placeholder={t('settings.resizePresets.namePlaceholder')}
          onChange={(name) => void store.updateResizePreset(preset.id, { name })} />
      </Field>
      <div className="grid grid-cols-2 gap-4">
        <Field title={t('settings.resizePresets.modeTitle')}>
          <Select
            label={t('settings.resizePresets.modeTitle')}
            placeholder={t('settings.resizePresets.modePlaceholder')}
            value={preset.mode}
            onChange={(mode) => void store.updateResizePreset(preset.id, { mode })}
            options={RESIZE_MODES.map((m) => ({ value: m, label: t(`settings.resizePresets.${MODE_KEYS[m]}`) }))}
            className="w-full"
          />
        </Field>
        <Field title={preset.mode === 'scale' ? t('settings.resizePresets.valueScaleTitle') : t('settings.resizePresets.valueTitle')} htmlFor={field('value')}>
          <ResizeValueField key={preset.mode} preset={preset} id={field('value')} />
        </Field>
      </div>
    </>
  )
}

export function ResizePresetsSection() {
  const t = useT()
  const names = useNames()
  const presets = useApp((s) => s.resizePresets)
  const view = useSettingsView()
  const store = appStore.getState()

  return (
    <div className="flex flex-col gap-4">
      <SectionHeading
        title={t('settings.sections.resizePresets')}
        description={t('settings.resizePresets.description')}
        action={
          <button type="button" className="btn btn-primary" onClick={() => view.created('resize', store.createResizePreset())}>
            <Plus size={14} />
            {t('settings.resizePresets.add')}
          </button>
        }
      />
      <div className="flex flex-col gap-2.5">
        {presets.map((preset) => (
          <RecordCard
            key={preset.id}
            kind="resize"
            id={preset.id}
            title={displayName(preset, BUILT_IN_GROUPS.resize, names)}
            subtitle={preset.builtIn ? t('settings.resizePresets.builtIn') : t('settings.resizePresets.custom')}
            expanded={view.expanded.resize === preset.id}
            onToggle={() => view.toggle('resize', preset.id)}
            onDuplicate={() => void store.duplicateResizePreset(preset.id)}
            onDelete={() => view.requestDelete('resize', preset.id)}
            deleteDisabled={presets.length <= 1}
          >
            <ResizeForm preset={preset} />
          </RecordCard>
        ))}
      </div>
    </div>
  )
}
