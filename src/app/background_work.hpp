// Work nobody waits for yet (the compare view's score, decodes ahead of the images the user may
// open next) runs on threads of lower scheduling priority: the window, the page and the renders
// the page waits for take the processors first, so such work never slows what is on screen.
#pragma once

#include "jobs/worker_pool.hpp"

namespace quenbly::app {

// One thread per processor, each at a lower priority for its whole life. Never destroyed, like
// the process pool; never wait for it from one of its own threads.
jobs::WorkerPool& background_pool();

}  // namespace quenbly::app
