#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "jobs/worker_pool.hpp"

namespace quenbly::jobs {
namespace {

// Lets this process map only `headroom` more bytes, so that thread stacks run out after a few.
void limit_address_space_to_current_plus(rlim_t headroom) {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit address_space{limit, limit};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &address_space), 0);
}

// In a child process, so the limit stays there: the pool that cannot start all its threads
// stops the ones it started and throws, and the process ends normally.
TEST(WorkerPoolDeathTest, ThreadsThatCannotAllStartFailWithTheErrorText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        limit_address_space_to_current_plus(40u << 20);  // room for a few 8 MiB stacks, not 64
        try {
          WorkerPool pool(64);
          std::fputs("all threads started\n", stderr);
          std::_Exit(2);
        } catch (const std::system_error& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(0);
        }
      },
      testing::ExitedWithCode(0), "Cannot start worker thread ([2-9]|[1-5][0-9]) of 64: ");
}

int thread_nice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  EXPECT_EQ(errno, 0);
  return nice;
}

// Every thread of a pool runs its work that many steps below the priority of the thread that
// made the pool (lowering needs no privilege; the scheduler caps it at 19), and the maker's own
// priority stays as it was.
TEST(WorkerPoolTest, ThreadsRunTheirWorkAtTheLoweredPriority) {
  const int maker = thread_nice();
  for (const int lowered : {0, 5, 10, 40}) {
    SCOPED_TRACE(lowered);
    WorkerPool pool(3, lowered);
    std::vector<int> seen = parallel_map(pool, std::vector<int>(12), [](int, std::size_t) { return thread_nice(); });
    for (const int nice : seen) EXPECT_EQ(nice, std::min(maker + lowered, 19));
    EXPECT_EQ(thread_nice(), maker);
  }
}

}  // namespace
}  // namespace quenbly::jobs
