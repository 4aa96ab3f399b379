#include "jobs/worker_pool.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/processors.hpp"

namespace quenbly::jobs {

WorkerPool::WorkerPool(std::size_t thread_count, int nice) {
  thread_count = std::max<std::size_t>(1, thread_count);
  threads_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) {
    try {
      threads_.emplace_back([this, nice] { run(nice); });
    } catch (const std::system_error& error) {
      // A joinable thread left behind would end the process; the threads already running go.
      stop_and_join();
      throw std::system_error(
          error.code(), "Cannot start worker thread " + std::to_string(i + 1) + " of " + std::to_string(thread_count));
    }
  }
}

WorkerPool::~WorkerPool() { stop_and_join(); }

void WorkerPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void WorkerPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

WorkerPool& process_worker_pool() {
  // Never destroyed: every caller waits for its own work, so nothing is left to finish at exit,
  // and a forked child that exits normally (GLib's test bus watcher does) would otherwise wait
  // forever for threads it does not have, holding its parent's output open.
  static WorkerPool& pool = *new WorkerPool(available_processors());
  return pool;
}

void WorkerPool::run(int nice) {
  // Linux keeps a priority per thread, which a new one takes from its creator: this thread
  // lowers only itself, below whatever the process was started at.
  if (nice != 0) {
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, current + nice);
  }
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace quenbly::jobs
