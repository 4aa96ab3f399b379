// A themed drop-down built on the accessible Radix select. While its list is open the rest of the
// page is inert rather than aria-hidden: out of reach for the pointer, the keyboard and the screen
// reader alike, instead of hidden from the screen reader only while its controls stay focusable.
import * as RadixSelect from '@radix-ui/react-select'
import { Check, ChevronDown } from 'lucide-react'
import { Fragment, useId } from 'react'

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

/** Radix marks what it hides from the screen reader with this attribute. */
const HIDDEN_MARK = 'data-aria-hidden'
let pageMadeInert: MutationObserver | null = null

/** From now until `restorePage`, what the open list hides becomes inert instead. */
function makePageInert(): void {
  const swap = () => {
    for (const node of document.querySelectorAll<HTMLElement>(`[${HIDDEN_MARK}][aria-hidden="true"]`)) {
      node.removeAttribute('aria-hidden')
      node.inert = true
    }
  }
  pageMadeInert?.disconnect()
  pageMadeInert = new MutationObserver(swap)
  pageMadeInert.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['aria-hidden'] })
  swap()
}

/** Before the list gives the focus back to its chooser, which must not be inert then. */
function restorePage(): void {
  pageMadeInert?.disconnect()
  pageMadeInert = null
  for (const node of document.querySelectorAll<HTMLElement>(`[${HIDDEN_MARK}]`)) node.inert = false
}

function Option<T extends string>({ option, inlineHints }: { option: SelectOption<T>; inlineHints?: boolean }) {
  const labelId = useId()
  const hintId = useId()
  return (
    <RadixSelect.Item
      value={option.value}
      lang={option.lang}
      // Named by what it shows: the label and its hint.
      aria-labelledby={option.hint ? `${labelId} ${hintId}` : labelId}
      className="flex cursor-default select-none items-center justify-between gap-3 rounded-sm px-2 py-1.5 outline-none data-highlighted:bg-accent data-highlighted:outline-solid data-highlighted:outline-2 data-highlighted:-outline-offset-2 data-highlighted:outline-ring"
    >
      <div className={inlineHints ? 'flex items-baseline gap-1' : 'flex flex-col'}>
        <span id={labelId}>
          <RadixSelect.ItemText>{option.label}</RadixSelect.ItemText>
        </span>
        {option.hint && inlineHints ? <span id={hintId} className="text-app-text-muted">· {option.hint}</span> : null}
        {option.hint && !inlineHints ? <span id={hintId} className="text-xs text-app-text-muted">{option.hint}</span> : null}
      </div>
      <RadixSelect.ItemIndicator>
        <Check size={14} className="text-app-accent" />
      </RadixSelect.ItemIndicator>
    </RadixSelect.Item>
  )
}

export function Select<T extends string>({ value, options, onChange, placeholder, label, display, disabled, className, inlineHints }: SelectProps<T>) {
  const groups = (Array.isArray(options[0]) ? options : [options]) as SelectOption<T>[][]
  return (
    <RadixSelect.Root
      value={value}
      onValueChange={(v) => onChange(v as T)}
      disabled={disabled}
      onOpenChange={(open) => (open ? makePageInert() : restorePage())}
    >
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
                  <Option key={option.value} option={option} inlineHints={inlineHints} />
                ))}
              </Fragment>
            ))}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  )
}
