// The page's updater requests, "shell:updater_check" and "shell:updater_install", answered on
// the task runtime so the event loop never waits on the network; download progress goes to the
// event name the page chose.
#pragma once

#include <string>

#include "app/command_table.hpp"
#include "update/updater.hpp"

namespace quenbly::app {

inline constexpr std::string_view kUpdaterCheckRequest = "shell:updater_check";
inline constexpr std::string_view kUpdaterInstallRequest = "shell:updater_install";

class UpdaterRequests {
 public:
  UpdaterRequests(update::Updater& updater, jobs::WorkerPool& task_runtime, EventEmitter events)
      : updater_(updater), task_runtime_(task_runtime), events_(events) {}

  // Starts the request and returns true, or returns false for a name that is not one of ours.
  // `reply` gets null or {version, body} for a check, null once an update is installed.
  bool handle(const std::string& name, const Json& args, ReplyCallback reply);

 private:
  update::Updater& updater_;
  jobs::WorkerPool& task_runtime_;
  EventEmitter events_;
};

}  // namespace quenbly::app
