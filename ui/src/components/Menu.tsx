// A themed drop-down menu of actions on the accessible Radix menu.
import * as RadixMenu from '@radix-ui/react-dropdown-menu'
import type { ReactNode } from 'react'

export interface MenuItem {
  key: string
  label: string
  description?: string
  icon?: ReactNode
  onSelect: () => void
}

interface MenuProps {
  trigger: ReactNode
  items: MenuItem[]
  align?: 'start' | 'end'
  label?: string
}

export function Menu({ trigger, items, align = 'end', label }: MenuProps) {
  return (
    <RadixMenu.Root modal={false}>
      <RadixMenu.Trigger asChild>{trigger}</RadixMenu.Trigger>
      <RadixMenu.Portal>
        <RadixMenu.Content
          align={align}
          sideOffset={6}
          aria-label={label}
          className="overlay-enter z-50 min-w-44 overflow-hidden rounded-md border border-app-border bg-popover p-1 text-app-text shadow-card"
        >
          {items.map((item) => (
            <RadixMenu.Item
              key={item.key}
              onSelect={item.onSelect}
              className="flex cursor-default select-none items-center gap-2.5 rounded-sm px-2 py-1.5 outline-none data-highlighted:bg-accent data-highlighted:outline-solid data-highlighted:outline-2 data-highlighted:-outline-offset-2 data-highlighted:outline-ring"
            >
              {item.icon}
              <div className="flex min-w-0 flex-col">
                <span>{item.label}</span>
                {item.description ? <span className="text-xs text-app-text-muted">{item.description}</span> : null}
              </div>
            </RadixMenu.Item>
          ))}
        </RadixMenu.Content>
      </RadixMenu.Portal>
    </RadixMenu.Root>
  )
}
