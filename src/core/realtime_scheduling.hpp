// Keeps the process out of real-time scheduling. WebKit raises some of its threads (its IPC
// receive queues) to a real-time priority whenever the process may set one, as root may. Such a
// thread that finds the allocator's lock taken spins on it, yielding, and a yield never hands the
// processor to a thread of normal priority: the lock's holder, queued behind it, waits until the
// kernel stops real-time threads for the rest of the second (950 ms of each second), and with it
// the window's main thread. On two processors a compare view then sporadically opened in about
// 1.1 s instead of 0.3 s.
#pragma once

namespace quenbly {

// From now on no thread of this process, and no program it starts, can take a real-time
// priority: the real-time priority limit becomes 0 and the capability that overrides it is
// dropped. Call it before any other thread starts: capabilities belong to each thread, and a new
// thread inherits those of the thread that starts it.
void forgo_realtime_scheduling();

}  // namespace quenbly
