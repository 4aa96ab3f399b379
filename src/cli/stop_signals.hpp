// Ctrl-C (SIGINT) and SIGTERM while the tool runs a batch: instead of ending the process at
// once, they are taken by a watcher thread that asks the batch to stop, so that images in
// progress finish, no temporary file is left and the summary is still printed.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace quenbly::cli {

// Blocks both signals in the calling thread and so in every thread it starts afterwards; call
// it before any worker thread exists. They stay blocked: the tool ends right after its batch.
void block_stop_signals();

// Takes the blocked signals on a thread of its own while it lives; a signal that came earlier
// is taken at once.
class StopSignals {
 public:
  // `on_signal` runs on the watcher for every signal taken.
  explicit StopSignals(std::function<void(int signal)> on_signal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first signal taken, 0 when none came.
  int first_signal() const { return first_signal_.load(); }

 private:
  std::function<void(int)> on_signal_;
  std::atomic<int> first_signal_{0};
  std::atomic<bool> watching_{true};
  std::thread watcher_;
};

// What a process stopped by `signal` exits with, as shells report it: 128 + the signal number.
inline int exit_status_for_signal(int signal) { return 128 + signal; }

}  // namespace quenbly::cli
