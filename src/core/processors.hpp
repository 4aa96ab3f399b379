// How many threads this process may usefully run at once: the processors its affinity mask allows
// (so `taskset` and container CPU sets are respected), at least one. Every pool and every codec
// that runs its own threads sizes itself from this one figure. Header-only, so the PNG optimiser,
// a library of its own, uses the same rule.
#pragma once

#include <sched.h>

#include <cstddef>
#include <thread>

namespace quenbly {

inline std::size_t available_processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace quenbly
