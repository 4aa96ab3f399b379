// The dot grid behind the empty screen: dots brighten near the pointer, glow while files
// are dragged over the window, and the whole grid flashes once when a drop is accepted.
// Frames are drawn only while dots are still fading; a still grid costs nothing.
import { useEffect, useRef, useState } from 'react'
import { useLatest } from '../../hooks/useLatest'

const PITCH = 20
const REACH = 130
const FAR = -1e6
// A dot whose brightness moves less than this in a frame has settled: what is left of its fade
// is too small to see (opacity is written with two decimals).
const SETTLED = 0.0005

interface Dot {
  x: number
  y: number
  b: number
}

export function EmptyStateBackdrop({ dragging, burst }: { dragging: boolean; burst: number }) {
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const draggingRef = useLatest(dragging)
  const wakeRef = useRef(() => {})
  // A burst shows from its number's change until its timer marks it ended.
  const [endedBurst, setEndedBurst] = useState(0)
  const bursting = burst !== endedBurst

  // Files dragged over the window raise every dot's floor.
  useEffect(() => wakeRef.current(), [dragging])

  useEffect(() => {
    if (burst === 0) return
    const timer = window.setTimeout(() => setEndedBurst(burst), 720)
    return () => window.clearTimeout(timer)
  }, [burst])

  useEffect(() => {
    const canvas = canvasRef.current!
    const context = canvas.getContext('2d')
    if (!context) return
    let dots: Dot[] = []
    let width = 0
    let height = 0
    const pointer = { x: FAR, y: FAR }

    const layout = () => {
      const rect = canvas.getBoundingClientRect()
      const ratio = window.devicePixelRatio || 1
      width = rect.width
      height = rect.height
      canvas.width = Math.round(width * ratio)
      canvas.height = Math.round(height * ratio)
      context.setTransform(ratio, 0, 0, ratio, 0, 0)
      const cols = Math.floor(width / PITCH) + 2
      const rows = Math.floor(height / PITCH) + 2
      const offsetX = (width % PITCH) / 2
      const offsetY = (height % PITCH) / 2
      dots = []
      for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) dots.push({ x: offsetX + c * PITCH, y: offsetY + r * PITCH, b: 0 })
    }

    let frame = 0
    const wake = () => {
      if (!frame) frame = requestAnimationFrame(draw)
    }
    wakeRef.current = wake

    const moveTo = (clientX: number, clientY: number) => {
      const rect = canvas.getBoundingClientRect()
      pointer.x = clientX - rect.left
      pointer.y = clientY - rect.top
      wake()
    }
    const goAway = () => {
      pointer.x = FAR
      pointer.y = FAR
      wake()
    }
    const onMouse = (e: MouseEvent) => moveTo(e.clientX, e.clientY)
    const onTouch = (e: TouchEvent) => {
      const touch = e.touches[0]
      if (touch) moveTo(touch.clientX, touch.clientY)
    }

    const draw = () => {
      frame = 0
      let fading = false
      const dark = document.documentElement.getAttribute('data-theme') === 'dark'
      const base = dark ? 0.13 : 0.18
      const fill = dark ? '255, 255, 255' : '28, 25, 22'
      const floor = draggingRef.current ? 0.5 : 0
      context.clearRect(0, 0, width, height)
      for (const dot of dots) {
        const d = Math.hypot(dot.x - pointer.x, dot.y - pointer.y)
        const target = Math.max(floor, d < REACH ? (1 - d / REACH) ** 1.5 : 0)
        const before = dot.b
        dot.b += (target - dot.b) * (target > dot.b ? 0.16 : 0.07)
        if (dot.b < 0.004) dot.b = 0
        if (Math.abs(dot.b - before) > SETTLED) fading = true
        const side = 1 + 1.2 * dot.b
        context.fillStyle = `rgba(${fill}, ${(base + (0.92 - base) * dot.b).toFixed(2)})`
        context.fillRect(dot.x - side / 2, dot.y - side / 2, side, side)
      }
      if (fading) wake()
    }

    const relayout = () => {
      layout()
      wake()
    }
    const resize = new ResizeObserver(relayout)
    resize.observe(canvas)
    const theme = new MutationObserver(wake)
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] })
    window.addEventListener('mousemove', onMouse)
    window.addEventListener('touchstart', onTouch)
    window.addEventListener('touchmove', onTouch)
    window.addEventListener('touchend', goAway)
    window.addEventListener('touchcancel', goAway)
    document.documentElement.addEventListener('mouseleave', goAway)
    relayout()
    return () => {
      cancelAnimationFrame(frame)
      wakeRef.current = () => {}
      resize.disconnect()
      theme.disconnect()
      window.removeEventListener('mousemove', onMouse)
      window.removeEventListener('touchstart', onTouch)
      window.removeEventListener('touchmove', onTouch)
      window.removeEventListener('touchend', goAway)
      window.removeEventListener('touchcancel', goAway)
      document.documentElement.removeEventListener('mouseleave', goAway)
    }
  }, [draggingRef])

  return (
    <div
      aria-hidden="true"
      data-testid="backdrop"
      data-bursting={bursting || undefined}
      className="pointer-events-none absolute inset-0 overflow-hidden transition-[filter] duration-300"
      style={{ filter: bursting ? 'saturate(1.8)' : undefined }}
    >
      <canvas ref={canvasRef} className="absolute inset-0 size-full" />
      {bursting ? (
        <div
          key={burst}
          className="burst-flash absolute inset-0"
          style={{
            background: 'radial-gradient(circle at 50% 45%, color-mix(in srgb, var(--app-accent) 32%, transparent), transparent 62%)',
            animation: 'quenbly-flash 0.42s ease-out both',
          }}
        />
      ) : null}
    </div>
  )
}
