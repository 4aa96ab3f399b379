#include "app/running_jobs.hpp"

#include <algorithm>

namespace quenbly::app {
namespace {

// Stops that found no batch; a page sends one per click, so a handful covers every batch that
// can be queued behind the runtime's other tasks.
constexpr std::size_t kRememberedEarlyStops = 32;

}  // namespace

RunningJobs::Registration::~Registration() {
  std::lock_guard lock(jobs_.mutex_);
  jobs_.running_.erase(entry_);
}

RunningJobs::Registration RunningJobs::start(std::string job_id) {
  std::lock_guard lock(mutex_);
  running_.push_back({std::move(job_id), {}});
  auto entry = std::prev(running_.end());
  auto early = std::find(stopped_before_start_.begin(), stopped_before_start_.end(), entry->job_id);
  if (early != stopped_before_start_.end()) {
    stopped_before_start_.erase(early);
    entry->source.request_stop();
  }
  return Registration(*this, entry);
}

void RunningJobs::cancel(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (Entry& entry : running_) {
    if (entry.job_id != job_id) continue;
    entry.source.request_stop();
    found = true;
  }
  if (found) return;
  if (stopped_before_start_.size() == kRememberedEarlyStops) stopped_before_start_.pop_front();
  stopped_before_start_.emplace_back(job_id);
}

}  // namespace quenbly::app
