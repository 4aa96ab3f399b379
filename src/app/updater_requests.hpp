// The page's updater requests (who updates this copy, check, install), provided to the command
// table by the desktop app and answered on the task runtime so the event loop never waits on the
// network; download progress goes to the event name the page chose.
#pragma once

#include <string>

#include "app/command_table.hpp"
#include "update/updater.hpp"

namespace quenbly::app {

class UpdaterRequests {
 public:
  UpdaterRequests(update::Updater& updater, jobs::WorkerPool& task_runtime, EventEmitter events)
      : updater_(updater), task_runtime_(task_runtime), events_(events) {}

  // Answers the source ("package-manager" or "self"), the check (null or {version, body}) and
  // the install (null once installed).
  void provide_into(CommandTable& table);

 private:
  void check(ReplyCallback reply);
  void install(const Json& args, ReplyCallback reply);

  update::Updater& updater_;
  jobs::WorkerPool& task_runtime_;
  EventEmitter events_;
};

}  // namespace quenbly::app
