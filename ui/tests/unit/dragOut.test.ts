import { describe, expect, test } from 'vitest'
import type { FileEntry } from '../../src/store/state'
import { dragOutData, fileAddress } from '../../src/views/main/dragOut'

describe('dragging results out', () => {
  test.each([
    ['/home/me/out/photo.webp', 'file:///home/me/out/photo.webp'],
    ['/home/me/Pasted image 2026-12-18 10-04-59.png', 'file:///home/me/Pasted%20image%202026-12-18%2010-04-59.png'],
    ['/tmp/ünï#?%.jpg', 'file:///tmp/%C3%BCn%C3%AF%23%3F%25.jpg'],
    // A Latin-1 name: the byte 0xE9 arrives as U+10FEE9 and leaves as that byte.
    ['/tmp/caf\u{10fee9}.png', 'file:///tmp/caf%E9.png'],
  ])('%s is dragged as %s', (path, address) => {
    expect(fileAddress(path)).toBe(address)
  })

  const row = (over: Partial<FileEntry>): FileEntry =>
    ({ id: 'x', path: '/in/a.jpg', name: 'a.jpg', status: 'done', tempPath: '/out/a.jpg', uploadStatus: 'idle', ...over }) as FileEntry

  test('finished rows give their outputs, an uploaded one also its link as text', () => {
    expect(dragOutData([row({}), row({ tempPath: '/out/b c.jpg', uploadStatus: 'done', uploadedUrl: 'https://cdn.example/b.jpg' }), row({ status: 'error', tempPath: undefined })])).toEqual({
      uriList: 'file:///out/a.jpg\r\nfile:///out/b%20c.jpg\r\n',
      text: '/out/a.jpg\nhttps://cdn.example/b.jpg',
    })
    expect(dragOutData([row({ status: 'pending', tempPath: undefined })])).toBeNull()
  })
})
