// The page's two live regions, out of sight: polite news and alerts.
import { useStore } from 'zustand'
import { announcements, type Urgency } from './announcer'

function Region({ urgency }: { urgency: Urgency }) {
  const { text, serial } = useStore(announcements, (s) => s[urgency])
  return (
    <div data-testid={`live-${urgency}`} className="sr-only" {...(urgency === 'alert' ? { role: 'alert' } : { role: 'status', 'aria-live': 'polite' as const })} aria-atomic="true">
      {/* A new paragraph per announcement: a text replaced by the same text is not spoken again,
          and WebKitGTK tells AT-SPI of an added paragraph (not of changed text or a plain span). */}
      {text ? <p key={serial}>{text}</p> : null}
    </div>
  )
}

export function LiveRegions() {
  return (
    <>
      <Region urgency="polite" />
      <Region urgency="alert" />
    </>
  )
}
