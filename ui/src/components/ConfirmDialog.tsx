// A modal question with a cancel and a destructive confirm button.
import * as AlertDialog from '@radix-ui/react-alert-dialog'

interface ConfirmDialogProps {
  open: boolean
  title: string
  description: string
  cancelLabel: string
  confirmLabel: string
  onConfirm: () => void
  onDismiss: () => void
  /** Where the focus goes once the dialog has closed. */
  returnFocus: () => HTMLElement | null
}

export function ConfirmDialog({ open, title, description, cancelLabel, confirmLabel, onConfirm, onDismiss, returnFocus }: ConfirmDialogProps) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => (next ? undefined : onDismiss())}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="overlay-enter fixed inset-0 z-50 backdrop-blur-[2px]" style={{ background: "color-mix(in srgb, var(--app-bg) 55%, transparent)" }} />
        <AlertDialog.Content
          onCloseAutoFocus={(event) => {
            event.preventDefault()
            returnFocus()?.focus()
          }}
          className="dialog-enter fixed left-1/2 top-1/2 z-50 flex w-[min(400px,calc(100vw-48px))] flex-col gap-2 rounded-md border border-app-border bg-popover p-5 text-app-text shadow-card">
          <AlertDialog.Title className="text-[15px] font-semibold">{title}</AlertDialog.Title>
          <AlertDialog.Description className="text-app-text-secondary">{description}</AlertDialog.Description>
          <div className="mt-3 flex justify-end gap-2">
            <AlertDialog.Cancel className="btn btn-secondary">{cancelLabel}</AlertDialog.Cancel>
            <AlertDialog.Action className="btn btn-danger" onClick={onConfirm}>
              {confirmLabel}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  )
}
