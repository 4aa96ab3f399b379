// The batches that are running now, by job id, so that a later command can tell one to stop.
// A stop that arrives before its batch has started (the batch's task still waits for a runtime
// thread) is kept, and the batch starts already stopped.
#pragma once

#include <deque>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace quenbly::app {

class RunningJobs {
  struct Entry {
    std::string job_id;
    std::stop_source source;
  };

 public:
  // Keeps a batch listed for as long as it lives.
  class Registration {
   public:
    Registration(RunningJobs& jobs, std::list<Entry>::iterator entry) : jobs_(jobs), entry_(entry) {}
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    std::stop_token token() const { return entry_->source.get_token(); }

   private:
    RunningJobs& jobs_;
    std::list<Entry>::iterator entry_;
  };

  Registration start(std::string job_id);
  // Tells every running batch with this id to stop; an id that is not running is remembered
  // for a batch that has yet to start (only the most recent few, ids are never reused).
  void cancel(std::string_view job_id);

 private:
  std::mutex mutex_;
  std::list<Entry> running_;
  std::deque<std::string> stopped_before_start_;
};

}  // namespace quenbly::app
