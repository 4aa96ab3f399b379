// Compression presets: format, quality level, size limit, save mode, output folder and file naming.
import { FolderOpen, Plus, X } from 'lucide-react'
import { Select } from '../../components/Select'
import { Switch } from '../../components/Switch'
import { appStore, useApp, useNames, useT } from '../../page'
import { BUILT_IN_GROUPS, displayName } from '../../settings-model/names'
import { OUTPUT_FORMATS, OUTPUT_MODES, type CompressionPresetConfig, type FilenameStrategy } from '../../settings-model/types'
import { Field, RecordCard, SectionHeading, TextField } from './parts'
import { SizeLimitFields } from './SizeLimitFields'
import { useSettingsView } from './settingsViewApi'

export const QUALITY_LEVELS = [
  { quality: 75, key: 'balanced' },
  { quality: 60, key: 'smaller' },
  { quality: 50, key: 'smallest' },
] as const

/** The level's label, or "Custom Q…" for a quality set in the file. */
export function qualityLabel(quality: number, t: ReturnType<typeof useT>): string {
  const level = QUALITY_LEVELS.find((l) => l.quality === quality)
  return level ? t(`compression.qualityOptions.${level.key}`) : t('compression.qualityCustom', { value: quality })
}

const STRATEGY_GROUPS: FilenameStrategy[][] = [['original'], ['suffix'], ['timestamped', 'random'], ['timestamp-only', 'random-only']]

function PresetForm({ preset }: { preset: CompressionPresetConfig }) {
  const t = useT()
  const names = useNames()
  const store = appStore.getState()
  const update = (changes: Parameters<typeof store.updatePreset>[1]) => void store.updatePreset(preset.id, changes)
  const saveAs = preset.output_mode === 'save-as'
  const field = (name: string) => `preset-${preset.id}-${name}`

  return (
    <>
      <Field title={t('settings.presets.nameTitle')} htmlFor={field('name')}>
        <TextField id={field('name')} value={displayName(preset, BUILT_IN_GROUPS.compression, names)}
          placeholder={t('settings.presets.namePlaceholder')} onChange={(name) => update({ name })} />
      </Field>
      <div className="grid grid-cols-2 gap-4">
        <Field title={t('settings.presets.outputFormatTitle')}>
          <Select
            label={t('settings.presets.outputFormatTitle')}
            placeholder={t('settings.presets.outputFormatPlaceholder')}
            value={(OUTPUT_FORMATS as readonly string[]).includes(preset.output_format) ? preset.output_format : ''}
            onChange={(output_format) => update({ output_format })}
            options={OUTPUT_FORMATS.map((f) => ({ value: f, label: t(`compression.format.${f}`) }))}
            className="w-full"
          />
        </Field>
        <Field title={t('settings.presets.qualityTitle')}>
          <Select
            label={t('settings.presets.qualityTitle')}
            value={String(preset.quality)}
            display={qualityLabel(preset.quality, t)}
            onChange={(value) => update({ quality: Number(value) })}
            options={QUALITY_LEVELS.map((l) => ({
              value: String(l.quality),
              label: t(`compression.qualityOptions.${l.key}`),
              hint: t(`compression.qualityDescriptions.${l.key}`),
            }))}
            className="w-full"
          />
        </Field>
        <Field title={t('settings.presets.outputModeTitle')}>
          <Select
            label={t('settings.presets.outputModeTitle')}
            placeholder={t('settings.presets.outputModePlaceholder')}
            value={preset.output_mode}
            onChange={(output_mode) => update({ output_mode })}
            options={OUTPUT_MODES.map((m) => ({ value: m, label: t(`compression.outputMode.${m}`) }))}
            className="w-full"
          />
        </Field>
        {saveAs ? (
          <Field title={t('settings.presets.filenameStrategyTitle')}>
            <Select
              label={t('settings.presets.filenameStrategyTitle')}
              placeholder={t('settings.presets.filenameStrategyPlaceholder')}
              value={preset.filenameStrategy}
              onChange={(filenameStrategy) => update({ filenameStrategy })}
              options={STRATEGY_GROUPS.map((group) => group.map((s) => ({ value: s, label: t(`workflows.filename.${s}`) })))}
              className="w-full"
            />
          </Field>
        ) : null}
      </div>
      <SizeLimitFields preset={preset} update={update} field={field} />
      {saveAs && preset.filenameStrategy === 'suffix' ? (
        <Field title={t('settings.presets.filenameSuffixTitle')} htmlFor={field('suffix')}>
          <TextField id={field('suffix')} mono value={preset.filenameSuffix} placeholder={t('settings.presets.filenameSuffixPlaceholder')}
            onChange={(filenameSuffix) => update({ filenameSuffix })} />
        </Field>
      ) : null}
      {saveAs ? (
        <Field title={t('settings.presets.outputDirectoryTitle')}>
          <div className="flex items-center gap-2">
            <span data-testid="output-dir" className={`min-w-0 flex-1 truncate rounded-input border border-app-border bg-app-bg-elevated px-2.5 py-1.5 ${preset.output_dir ? 'font-mono text-[12px]' : 'text-app-text-soft'}`} title={preset.output_dir}>
              {preset.output_dir || t('settings.presets.outputDirectoryUnset')}
            </span>
            <button type="button" className="btn btn-secondary" onClick={() => void store.chooseOutputDirectoryForPreset(preset.id)}>
              <FolderOpen size={13} />
              {preset.output_dir ? t('settings.presets.changeDirectory') : t('settings.presets.chooseDirectory')}
            </button>
            {preset.output_dir ? (
              <button type="button" className="btn btn-ghost" onClick={() => void store.clearPresetOutputDirectory(preset.id)}>
                <X size={13} />
                {t('settings.presets.clearDirectory')}
              </button>
            ) : null}
          </div>
        </Field>
      ) : null}
      {saveAs ? null : (
        <SwitchField title={t('settings.presets.deleteOriginalsTitle')} description={t('settings.presets.deleteOriginalsDescription')}
          checked={preset.deleteOriginals} onChange={(deleteOriginals) => update({ deleteOriginals })} />
      )}
      <SwitchField title={t('settings.presets.keepDatesTitle')} description={t('settings.presets.keepDatesDescription')}
        checked={preset.keepDates} onChange={(keepDates) => update({ keepDates })} />
    </>
  )
}

function SwitchField({ title, description, checked, onChange }: { title: string; description: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <Field title={title} description={description}>
      <div className="flex items-center gap-2.5">
        <Switch checked={checked} onChange={onChange} label={title} />
        <span className="text-[12.5px]">{title}</span>
      </div>
    </Field>
  )
}

export function PresetsSection() {
  const t = useT()
  const names = useNames()
  const presets = useApp((s) => s.presets)
  const view = useSettingsView()
  const store = appStore.getState()

  return (
    <div className="flex flex-col gap-4">
      <SectionHeading
        title={t('settings.sections.presets')}
        description={t('settings.presets.description')}
        action={
          <button type="button" className="btn btn-primary" onClick={() => view.created('preset', store.createPreset())}>
            <Plus size={14} />
            {t('settings.presets.add')}
          </button>
        }
      />
      <div className="flex flex-col gap-2.5">
        {presets.map((preset) => (
          <RecordCard
            key={preset.id}
            kind="preset"
            id={preset.id}
            title={displayName(preset, BUILT_IN_GROUPS.compression, names)}
            subtitle={preset.builtIn ? t('settings.presets.builtIn') : t('settings.presets.custom')}
            expanded={view.expanded.preset === preset.id}
            onToggle={() => view.toggle('preset', preset.id)}
            onDuplicate={() => void store.duplicatePreset(preset.id)}
            onDelete={() => view.requestDelete('preset', preset.id)}
            deleteDisabled={presets.length <= 1}
          >
            <PresetForm preset={preset} />
          </RecordCard>
        ))}
      </div>
    </div>
  )
}
