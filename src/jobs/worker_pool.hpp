// Fixed-size thread pools and the one order-preserving parallel map every batch uses.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <type_traits>
#include <vector>

namespace quenbly::jobs {

class WorkerPool {
 public:
  // Throws std::system_error, with the threads it did start stopped again, when a thread cannot
  // be started; what() then names the thread and the system's reason. Each thread runs `nice`
  // steps below the priority it started with (Linux caps it at 19).
  explicit WorkerPool(std::size_t thread_count, int nice = 0);
  ~WorkerPool();  // finishes the queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> work);
  std::size_t thread_count() const { return threads_.size(); }

 private:
  void run(int nice);
  void stop_and_join();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The pool shared by the whole process (one thread per logical processor), for work that a
// caller waits for, such as intake. Never wait for it from one of its own threads. Throws like
// the constructor when it cannot be started; a later call tries again.
WorkerPool& process_worker_pool();

// Applies `fn` to every item on the pool and returns the results in input order, whatever order
// the items finish in. Blocks until all are done. The pool takes the items up in `start_order`
// (a permutation of their indexes) when one is given, else in their own order.
template <class Item, class Fn>
auto parallel_map(WorkerPool& pool, const std::vector<Item>& items, Fn fn, std::vector<std::size_t> start_order = {}) {
  using Result = std::invoke_result_t<Fn&, const Item&, std::size_t>;
  if (start_order.size() != items.size()) {
    start_order.resize(items.size());
    std::iota(start_order.begin(), start_order.end(), std::size_t{0});
  }
  std::vector<std::future<Result>> pending(items.size());
  for (const std::size_t i : start_order) {
    auto task = std::make_shared<std::packaged_task<Result()>>([&fn, &items, i] { return fn(items[i], i); });
    pending[i] = task->get_future();
    pool.submit([task] { (*task)(); });
  }
  std::vector<Result> results;
  results.reserve(items.size());
  for (auto& future : pending) results.push_back(future.get());
  return results;
}

}  // namespace quenbly::jobs
