// What a finished row offers when it is dragged out of the window: its output file as a
// `text/uri-list` (file managers, browsers' upload fields and chat apps take that), and as text
// the uploaded link, or else the output's path.
import type { FileEntry } from '../../store/state'

const FIRST_RAW_BYTE = 0x10fe00

/**
 * A local path as a `file://` address. Paths reach the page as text in which each byte of the
 * name that is not UTF-8 is the character U+10FE00 + byte; those go out as that byte.
 */
export function fileAddress(path: string): string {
  const bytes: number[] = []
  const encoder = new TextEncoder()
  for (const char of path) {
    const code = char.codePointAt(0)!
    if (code >= FIRST_RAW_BYTE + 0x80 && code <= FIRST_RAW_BYTE + 0xff) bytes.push(code - FIRST_RAW_BYTE)
    else bytes.push(...encoder.encode(char))
  }
  // Unreserved characters and the slash stay; every other byte is percent-encoded.
  return 'file://' + bytes
    .map((b) => (/[A-Za-z0-9\-._~/]/.test(String.fromCharCode(b)) && b < 0x80 ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`))
    .join('')
}

export interface DragOut {
  uriList: string
  text: string
}

/** The drag data of the rows being dragged (the finished ones with an output); null for none. */
export function dragOutData(files: readonly FileEntry[]): DragOut | null {
  const finished = files.filter((f) => f.status === 'done' && f.tempPath)
  if (finished.length === 0) return null
  return {
    uriList: finished.map((f) => fileAddress(f.tempPath!)).join('\r\n') + '\r\n',
    text: finished.map((f) => f.uploadedUrl ?? f.tempPath!).join('\n'),
  }
}
