// Running work on the GTK event loop from any thread.
#pragma once

#include <functional>

namespace quenbly::platform {

// Queues `work` on the default main context (FIFO with other queued work); returns at once.
void post_to_main_thread(std::function<void()> work);

// Runs `work` on the main context and waits for it; runs it directly when already there.
void run_on_main_thread_and_wait(const std::function<void()>& work);

}  // namespace quenbly::platform
