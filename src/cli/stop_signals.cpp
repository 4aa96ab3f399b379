#include "cli/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace quenbly::cli {
namespace {

sigset_t stop_signal_set() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGINT);
  ::sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  const sigset_t set = stop_signal_set();
  watcher_ = std::thread([this, set] {
    // Woken every 100 ms to see whether it is still wanted; that costs nothing next to a batch.
    const timespec wait{0, 100'000'000};
    while (watching_.load()) {
      const int taken = ::sigtimedwait(&set, nullptr, &wait);
      if (taken < 0) continue;  // EAGAIN (no signal yet) or EINTR
      int none = 0;
      first_signal_.compare_exchange_strong(none, taken);
      on_signal_(taken);
    }
  });
}

StopSignals::~StopSignals() {
  watching_.store(false);
  watcher_.join();
}

}  // namespace quenbly::cli
