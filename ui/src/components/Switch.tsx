// A themed on/off switch on the accessible Radix switch.
import * as RadixSwitch from '@radix-ui/react-switch'

interface SwitchProps {
  checked: boolean
  onChange: (checked: boolean) => void
  label: string
}

export function Switch({ checked, onChange, label }: SwitchProps) {
  return (
    <RadixSwitch.Root
      checked={checked}
      onCheckedChange={onChange}
      aria-label={label}
      className="relative inline-flex h-[18px] w-[32px] shrink-0 items-center rounded-full border border-app-border bg-app-bg-elevated outline-none transition-colors focus-visible:ring-2 focus-visible:ring-ring data-[state=checked]:border-transparent data-[state=checked]:bg-app-accent"
    >
      <RadixSwitch.Thumb className="block size-[14px] translate-x-[1px] rounded-full bg-app-text-muted shadow-button transition-transform data-[state=checked]:translate-x-[15px] data-[state=checked]:bg-app-bg" />
    </RadixSwitch.Root>
  )
}
