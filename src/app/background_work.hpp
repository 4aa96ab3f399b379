// Work nobody waits for yet (the compare view's score, decodes ahead of the images the user may
// open next) runs on threads of lower scheduling priority: the window, the page and the renders
// the page waits for take the processors first, so such work never slows what is on screen.
#pragma once

#include <future>
#include <memory>
#include <type_traits>

#include "jobs/worker_pool.hpp"

namespace quenbly::app {

// One thread per processor, each at a lower priority for its whole life. Never destroyed, like
// the process pool; never wait for it from one of its own threads.
jobs::WorkerPool& background_pool();

// `work`'s result, computed on one of those threads (its exception rethrown here). Never call it
// from one of them.
template <class Work>
std::invoke_result_t<Work&> run_in_background(Work work) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work&>()>>(std::move(work));
  auto result = task->get_future();
  background_pool().submit([task] { (*task)(); });
  return result.get();
}

}  // namespace quenbly::app
