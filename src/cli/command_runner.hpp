// Running one command of the application's command table from the command line, exactly as the
// window would: through the dispatcher, with the program's platform services.
#pragma once

#include <string>

#include "app/command_table.hpp"

namespace quenbly::cli {

// Runs the command to completion (task commands included) with its events going to `sink`.
app::CommandReply run_command(const std::string& name, Json args, app::EventSink& sink);

}  // namespace quenbly::cli
