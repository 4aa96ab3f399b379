#include "app/background_work.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <latch>
#include <memory>

#include "core/processors.hpp"

namespace quenbly::app {
namespace {

// Against work of normal priority such a thread gets about a tenth of a processor.
constexpr int kBackgroundNice = 10;

jobs::WorkerPool& make_background_pool() {
  auto& pool = *new jobs::WorkerPool(available_processors());
  // Each thread lowers its own priority (Linux keeps one per thread); the latch holds every thread
  // until all have, so each takes exactly one of these. Without the right to, they stay as they were.
  // The threads share the latch: one may still be leaving its wait when this function returns.
  auto lowered = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(pool.thread_count()));
  for (std::size_t i = 0; i < pool.thread_count(); ++i)
    pool.submit([lowered] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
      lowered->arrive_and_wait();
    });
  lowered->wait();
  return pool;
}

}  // namespace

jobs::WorkerPool& background_pool() {
  static jobs::WorkerPool& pool = make_background_pool();
  return pool;
}

}  // namespace quenbly::app
