// A process and everything it started (the app's WebKitWebProcess and WebKitNetworkProcess), with
// their memory as Linux reports it in /proc.
import fs from 'node:fs'
import path from 'node:path'

function kibField(text, field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)
  return match ? Number(match[1]) : null
}

function parentsByPid() {
  const parents = new Map()
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      // The name in parentheses may hold spaces; the parent pid is the second field after it.
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
    } catch {
      // ended while we looked
    }
  }
  return parents
}

/** True once `pid` has ended (a zombie waiting for its parent counts as ended). */
export function hasEnded(pid) {
  try {
    return /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))
  } catch {
    return true
  }
}

/**
 * `rootPid` and its descendants: {pid, name, rss, pss} with sizes in KiB; pss is null where
 * /proc/PID/smaps_rollup cannot be read.
 */
export function processTree(rootPid) {
  const parents = parentsByPid()
  const tree = [rootPid]
  for (let i = 0; i < tree.length; ++i)
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid)
  return tree.flatMap((pid) => {
    try {
      const name = path.basename(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0])
      const rss = kibField(fs.readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS') ?? 0
      let pss = null
      try {
        pss = kibField(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss')
      } catch {
        // not readable for this user
      }
      return [{ pid, name, rss, pss }]
    } catch {
      return []  // ended while we looked
    }
  })
}

/** CPU time (user + system) `pid` has used so far, in seconds; null once it has ended. */
export function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    // After the name: state is field 3, utime and stime fields 14 and 15, in clock ticks (100 a second on Linux).
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return (Number(fields[11]) + Number(fields[12])) / 100
  } catch {
    return null
  }
}
