#include "app/command_table.hpp"

namespace quenbly::app {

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
    reply(command->handler(context_, args));
    return;
  }
  task_runtime_.submit([this, command, args = std::move(args), reply = std::move(reply)] {
    reply(command->handler(context_, args));
  });
}

}  // namespace quenbly::app
