// A themed drop-down built on the accessible Radix select.
import * as RadixSelect from '@radix-ui/react-select'
import { Check, ChevronDown } from 'lucide-react'
import { Fragment } from 'react'

export interface SelectOption<T extends string> {
  value: T
  label: string
  /** A second line under the label in the open list; the closed chooser shows the label only. */
  hint?: string
  /** The label's language when it differs from the page's (a language named in its own). */
  lang?: string
}

interface SelectProps<T extends string> {
  value: T | ''
  /** One list, or several separated by rules. */
  options: SelectOption<T>[] | SelectOption<T>[][]
  onChange: (value: T) => void
  placeholder?: string
  label: string
  /** What the closed chooser shows instead of the chosen label (for a value no option has). */
  display?: string
  disabled?: boolean
  className?: string
  /** Hints after the label on the same line, joined by a middle dot. */
  inlineHints?: boolean
}

export function Select<T extends string>({ value, options, onChange, placeholder, label, display, disabled, className, inlineHints }: SelectProps<T>) {
  const groups = (Array.isArray(options[0]) ? options : [options]) as SelectOption<T>[][]
  return (
    <RadixSelect.Root value={value} onValueChange={(v) => onChange(v as T)} disabled={disabled}>
      <RadixSelect.Trigger
        aria-label={label}
        className={`inline-flex h-8 min-w-48 items-center justify-between gap-2 rounded-input border border-input bg-secondary px-3 text-left text-app-text outline-none transition-colors hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50 data-[placeholder]:text-app-text-soft ${className ?? ''}`}
      >
        <span className="truncate">
          <RadixSelect.Value placeholder={placeholder}>{display}</RadixSelect.Value>
        </span>
        <RadixSelect.Icon>
          <ChevronDown size={14} className="shrink-0 text-app-text-muted" />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      <RadixSelect.Portal>
        <RadixSelect.Content
          position="popper"
          sideOffset={4}
          className="overlay-enter z-50 max-h-(--radix-select-content-available-height) min-w-(--radix-select-trigger-width) overflow-hidden rounded-md border border-app-border bg-popover text-app-text shadow-card"
        >
          <RadixSelect.Viewport className="p-1">
            {groups.map((group, i) => (
              <Fragment key={i}>
                {i > 0 ? <RadixSelect.Separator className="mx-1 my-1 h-px bg-app-border" /> : null}
                {group.map((option) => (
                  <RadixSelect.Item
                    key={option.value}
                    value={option.value}
                    lang={option.lang}
                    className="flex cursor-default select-none items-center justify-between gap-3 rounded-sm px-2 py-1.5 outline-none data-highlighted:bg-accent"
                  >
                    <div className={inlineHints ? 'flex items-baseline gap-1' : 'flex flex-col'}>
                      <RadixSelect.ItemText>{option.label}</RadixSelect.ItemText>
                      {option.hint && inlineHints ? <span className="text-app-text-muted">· {option.hint}</span> : null}
                      {option.hint && !inlineHints ? <span className="text-xs text-app-text-muted">{option.hint}</span> : null}
                    </div>
                    <RadixSelect.ItemIndicator>
                      <Check size={14} className="text-app-accent" />
                    </RadixSelect.ItemIndicator>
                  </RadixSelect.Item>
                ))}
              </Fragment>
            ))}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  )
}
