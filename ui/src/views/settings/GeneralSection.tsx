// Appearance, language, and the form of links copied for the user.
import { Languages, Link, Palette, SunMoon } from 'lucide-react'
import type { ReactNode } from 'react'
import { Select } from '../../components/Select'
import { LOCALE_NAMES, LOCALES, type Locale } from '../../i18n/locale'
import { appStore, themeStore, useApp, useT, useTheme } from '../../page'
import { LINK_FORMATS, type LinkFormat } from '../../settings-model/types'
import { COLOR_MODES, STYLE_THEMES, type ColorMode, type StyleTheme } from '../../theme/theme'

const STYLE_THEME_NAMES: Record<StyleTheme, string> = { cursor: 'Cursor', opencode: 'OpenCode', claude: 'Claude', lovable: 'Lovable' }

function Chooser({ icon, title, description, children }: { icon: ReactNode; title: string; description: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-6 px-4 py-3.5">
      <div className="flex min-w-0 items-start gap-3">
        <span className="mt-0.5 flex size-7 shrink-0 items-center justify-center rounded-sm bg-app-bg-elevated text-app-text-secondary">{icon}</span>
        <div className="flex min-w-0 flex-col gap-0.5">
          <span className="font-medium">{title}</span>
          <span className="text-[12px] text-app-text-muted">{description}</span>
        </div>
      </div>
      {children}
    </div>
  )
}

export function GeneralSection() {
  const t = useT()
  const mode = useTheme((s) => s.mode)
  const styleTheme = useTheme((s) => s.styleTheme)
  const locale = useApp((s) => s.locale)
  const linkFormat = useApp((s) => s.linkFormat)
  const { setMode, setStyleTheme } = themeStore().getState()

  return (
    <div className="surface flex flex-col divide-y divide-app-border">
      <Chooser icon={<SunMoon size={15} />} title={t('settings.themeMode.title')} description={t('settings.themeMode.description')}>
        <Select<ColorMode>
          label={t('settings.themeMode.title')}
          placeholder={t('settings.themeMode.placeholder')}
          value={mode}
          onChange={setMode}
          inlineHints
          options={COLOR_MODES.map((m) => ({
            value: m,
            label: t(`settings.themeMode.${m}`),
            hint: m === 'system' ? t('settings.themeMode.defaultHint') : t('settings.themeMode.manualHint'),
          }))}
        />
      </Chooser>
      <Chooser icon={<Palette size={15} />} title={t('settings.styleTheme.title')} description={t('settings.styleTheme.description')}>
        <Select<StyleTheme>
          label={t('settings.styleTheme.title')}
          value={styleTheme}
          onChange={setStyleTheme}
          options={STYLE_THEMES.map((s) => ({ value: s, label: STYLE_THEME_NAMES[s], hint: t(`settings.styleTheme.${s}Hint`) }))}
        />
      </Chooser>
      <Chooser icon={<Languages size={15} />} title={t('settings.language.title')} description={t('settings.language.description')}>
        <Select<Locale>
          label={t('settings.language.title')}
          value={locale}
          onChange={(l) => void appStore.getState().setLocale(l)}
          options={LOCALES.map((l) => ({ value: l, label: LOCALE_NAMES[l], lang: l }))}
        />
      </Chooser>
      <Chooser icon={<Link size={15} />} title={t('settings.linkFormat.title')} description={t('settings.linkFormat.description')}>
        <Select<LinkFormat>
          label={t('settings.linkFormat.title')}
          value={linkFormat}
          onChange={(f) => void appStore.getState().setLinkFormat(f)}
          options={LINK_FORMATS.map((f) => ({ value: f, label: t(`settings.linkFormat.${f}`) }))}
        />
      </Chooser>
    </div>
  )
}
