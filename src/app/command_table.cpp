#include "app/command_table.hpp"

#include <exception>

namespace quenbly::app {
namespace {

// A handler that throws (a pool that cannot start, a library's exception) fails its command with
// the text; on a task thread or inside a GTK callback it would otherwise end the process.
CommandReply run_handler(const Command& command, AppContext& context, const Json& args) {
  try {
    return command.handler(context, args);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

void CommandTable::add(std::string name, CommandRuns runs, CommandHandler handler) {
  commands_.insert_or_assign(std::move(name), Command{runs, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::string unknown_command_error(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

void Dispatcher::invoke(const std::string& name, Json args, ReplyCallback reply) {
  const Command* command = table_.find(name);
  if (!command) {
    reply(std::unexpected(unknown_command_error(name)));
    return;
  }
  if (command->runs == CommandRuns::Inline) {
    reply(run_handler(*command, context_, args));
    return;
  }
  task_runtime_.submit([this, command, args = std::move(args), reply = std::move(reply)] {
    reply(run_handler(*command, context_, args));
  });
}

}  // namespace quenbly::app
