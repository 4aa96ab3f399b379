// Running commands of the application's command table from the command line, exactly as the
// window would: through the dispatcher, with the program's platform services.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/command_table.hpp"

namespace quenbly::cli {

// One command table and context for a run of the tool; its events go to `sink`.
class CommandSession {
 public:
  explicit CommandSession(app::EventSink& sink);

  // Runs the command to completion (task commands included); fails with the thread library's
  // text when the session could not start its task thread. Another thread may run an inline
  // command meanwhile, such as cancel_batch for the batch this one runs.
  app::CommandReply run(const std::string& name, Json args);

 private:
  std::unique_ptr<app::FileManager> file_manager_;
  app::AppContext context_;
  const app::CommandTable table_ = app::build_command_table();
  std::optional<jobs::WorkerPool> task_runtime_;
  std::optional<app::Dispatcher> dispatcher_;
  std::string start_error_;
};

// Runs one command in a session of its own.
app::CommandReply run_command(const std::string& name, Json args, app::EventSink& sink);

}  // namespace quenbly::cli
