// Building blocks of the settings sections: section heading, record card, form field.
import { ChevronDown, ChevronUp, Copy, Pencil, Trash2 } from 'lucide-react'
import type { ReactNode } from 'react'
import { useT } from '../../page'
import { CARD_MARKERS, type CardKind } from './settingsViewApi'

export function SectionHeading({ title, description, action }: { title: string; description?: string; action?: ReactNode }) {
  return (
    <div className="flex items-start justify-between gap-6 pb-1">
      <div className="flex flex-col gap-1">
        <h2 data-section-heading tabIndex={-1} className="text-[17px] font-semibold tracking-tight">
          {title}
        </h2>
        {description ? <p className="max-w-[460px] text-app-text-muted">{description}</p> : null}
      </div>
      {action}
    </div>
  )
}

interface RecordCardProps {
  kind: CardKind
  id: string
  title: string
  subtitle: string
  expanded: boolean
  onToggle: () => void
  leading?: ReactNode
  extra?: ReactNode
  onDuplicate?: () => void
  onDelete: () => void
  deleteDisabled?: boolean
  children?: ReactNode
}

export function RecordCard(props: RecordCardProps) {
  const t = useT()
  const { kind, id, title, subtitle, expanded, onToggle, leading, extra, onDuplicate, onDelete, deleteDisabled, children } = props
  return (
    <article
      data-card={CARD_MARKERS[kind]}
      data-card-id={id}
      data-expanded={expanded || undefined}
      className={`rounded-md border bg-card transition-colors ${expanded ? 'border-app-accent shadow-card' : 'border-app-border hover:border-app-border-strong'}`}
    >
      <header className="flex items-center gap-3 px-4 py-3">
        {leading}
        <button type="button" onClick={onToggle} aria-expanded={expanded} className="flex min-w-0 flex-1 flex-col items-start rounded-sm text-left">
          <span data-testid="card-title" className="max-w-full truncate font-medium">
            {title}
          </span>
          <span className="max-w-full truncate text-[12px] text-app-text-muted">{subtitle}</span>
        </button>
        {extra}
        <div className="flex shrink-0 items-center gap-0.5">
          <button type="button" className="btn btn-ghost btn-sm" onClick={onToggle} aria-expanded={expanded}>
            {expanded ? <ChevronUp size={13} /> : <Pencil size={12} />}
            {expanded ? t('settings.presets.collapse') : t('settings.presets.edit')}
          </button>
          {onDuplicate ? (
            <button type="button" className="btn btn-ghost btn-sm" onClick={onDuplicate}>
              <Copy size={12} />
              {t('settings.presets.duplicate')}
            </button>
          ) : null}
          <button type="button" className="btn btn-ghost btn-sm hover:text-app-danger" onClick={onDelete} disabled={deleteDisabled}>
            <Trash2 size={12} />
            {t('settings.presets.delete')}
          </button>
        </div>
      </header>
      {expanded && children ? <div className="form-enter flex flex-col gap-4 border-t border-app-border px-4 py-4">{children}</div> : null}
    </article>
  )
}

type Badge = 'required' | 'optional' | undefined

export function Field({ title, description, badge, children, htmlFor }: { title: string; description?: string; badge?: Badge; children: ReactNode; htmlFor?: string }) {
  const t = useT()
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <div className="flex items-center gap-2">
        <label htmlFor={htmlFor} className="text-[12.5px] font-medium">
          {title}
        </label>
        {badge ? (
          <span className={`rounded-pill border px-1.5 text-[10.5px] leading-4 ${badge === 'required' ? 'border-app-accent tone-accent' : 'border-app-border text-app-text-muted'}`}>
            {badge === 'required' ? t('settings.providers.requiredLabel') : t('settings.providers.optionalLabel')}
          </span>
        ) : null}
      </div>
      {children}
      {description ? <p className="text-[12px] text-app-text-muted">{description}</p> : null}
    </div>
  )
}

interface TextFieldProps {
  id: string
  value: string
  onChange: (value: string) => void
  onBlur?: () => void
  placeholder?: string
  secret?: boolean
  mono?: boolean
}

export function TextField({ id, value, onChange, onBlur, placeholder, secret, mono }: TextFieldProps) {
  return (
    <input
      id={id}
      type={secret ? 'password' : 'text'}
      value={value}
      placeholder={placeholder}
      spellCheck={false}
      autoComplete="off"
      onChange={(e) => onChange(e.target.value)}
      onBlur={onBlur}
      className={`field-input ${mono ? 'font-mono text-[12px]' : ''}`}
    />
  )
}

export function GroupHeading({ title, description }: { title: string; description: string }) {
  return (
    <div className="flex flex-col gap-0.5 border-t border-app-border pt-3">
      <span className="text-[12.5px] font-semibold">{title}</span>
      <span className="text-[12px] text-app-text-muted">{description}</span>
    </div>
  )
}

export function Disclosure({ title, description, badge, children }: { title: string; description: string; badge?: Badge; children: ReactNode }) {
  return (
    <details className="group rounded-sm border border-app-border bg-app-bg-elevated/40">
      <summary className="flex cursor-default list-none items-center gap-2 px-3 py-2.5 [&::-webkit-details-marker]:hidden">
        <ChevronDown size={14} className="shrink-0 text-app-text-muted transition-transform group-open:rotate-180" />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="flex items-center gap-2 text-[12.5px] font-semibold">
            {title}
            {badge ? <BadgeText badge={badge} /> : null}
          </span>
          <span className="text-[12px] text-app-text-muted">{description}</span>
        </div>
      </summary>
      <div className="flex flex-col gap-4 border-t border-app-border px-3 py-3">{children}</div>
    </details>
  )
}

function BadgeText({ badge }: { badge: 'required' | 'optional' }) {
  const t = useT()
  return (
    <span className="rounded-pill border border-app-border px-1.5 text-[10.5px] font-normal leading-4 text-app-text-muted">
      {badge === 'required' ? t('settings.providers.requiredLabel') : t('settings.providers.optionalLabel')}
    </span>
  )
}
