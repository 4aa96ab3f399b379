#include "core/realtime_scheduling.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quenbly {
namespace {

// WebKit's own request for its threads: round-robin at priority 5.
bool takes_realtime_priority() {
  sched_param realtime{};
  realtime.sched_priority = 5;
  if (::pthread_setschedparam(::pthread_self(), SCHED_RR, &realtime) != 0) return false;
  const sched_param normal{};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
  return true;
}

bool new_thread_takes_realtime_priority() {
  bool taken = false;
  std::thread([&] { taken = takes_realtime_priority(); }).join();
  return taken;
}

bool started_program_takes_realtime_priority() { return std::system("chrt --rr 5 true 2>/dev/null") == 0; }

// Where WebKit's threads and processes come from: the thread that gave it up, threads it starts
// later, and programs it runs (the web processes).
TEST(RealtimeSchedulingDeathTest, OutOfReachEverywhereOnceForgone) {
  if (!takes_realtime_priority())
    GTEST_SKIP() << "this process may not take a real-time priority in the first place (not root, no rtprio limit)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::pair<std::string, std::function<bool()>>> cases{
      {"the thread that forwent it", takes_realtime_priority},
      {"a thread started afterwards", new_thread_takes_realtime_priority},
      {"a program started afterwards", started_program_takes_realtime_priority},
  };
  for (const auto& [where, takes] : cases) {
    SCOPED_TRACE(where);
    // In a child process, which keeps what it gave up; the check still works before it.
    EXPECT_EXIT(
        {
          if (!takes()) std::_Exit(2);
          forgo_realtime_scheduling();
          std::_Exit(takes() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace quenbly
