/*
 * Stores the commands by name and runs them. The dispatcher looks a name up, then replies on the
 * calling thread, queues the work on the task runtime, or passes it to the window's handler,
 * depending on the command's kind. Unknown names, unreadable arguments and handlers that throw a
 * std::exception become error replies. Window commands are declared first and get their handler
 * later through provide.
 */
#include "app/command_table.hpp"

#include <exception>
#include <stdexcept>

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

void CommandTable::add(std::string name, std::string arguments, CommandRuns runs, CommandHandler handler) {
  // A name registered twice keeps the later command; the earlier one is replaced without an error.
  commands_.insert_or_assign(std::move(name), Command{runs, std::move(arguments), std::move(handler), {}});
}

void CommandTable::declare_window_command(std::string name, std::string arguments) {
  commands_.insert_or_assign(std::move(name), Command{CommandRuns::Window, std::move(arguments), {}, {}});
}

void CommandTable::provide(std::string_view name, WindowHandler handler) {
  auto found = commands_.find(name);
  if (found == commands_.end() || found->second.runs != CommandRuns::Window)
    throw std::logic_error("no window command " + std::string(name) + " is declared");
  found->second.window_handler = std::move(handler);
}

const Command* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::string unknown_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

std::string needs_window_error(std::string_view name) {
  return "command " + std::string(name) + " needs the desktop window";
}

void Dispatcher::invoke(const std::string& name, Json args, ReplyCallback reply) {
  invoke(
      name, [args = std::move(args)]() mutable -> std::expected<Json, std::string> { return std::move(args); },
      std::move(reply));
}

void Dispatcher::invoke(const std::string& name, ArgsReader read_args, ReplyCallback reply) {
  const Command* command = table_.find(name);
  if (!command) {
    reply(std::unexpected(unknown_command_error(name)));
    return;
  }
  // Holds the command by pointer, so the table must outlive queued tasks. Arguments are read
  // inside, on whichever thread calls run, and a read error skips the handler.
  const auto run = [this, command](const ArgsReader& read) -> CommandReply {
    auto args = read();
    if (!args) return std::unexpected(std::move(args.error()));
    return run_handler(*command, context_, *args);
  };
  switch (command->runs) {
    case CommandRuns::Inline:
      reply(run(read_args));
      return;
    case CommandRuns::Task:
      // Counted before the submit, so a task still waiting in the queue is included, and released
      // after the reply has been delivered.
      context_.running_tasks.fetch_add(1);
      task_runtime_.submit([this, run, read_args = std::move(read_args), reply = std::move(reply)] {
        reply(run(read_args));
        context_.running_tasks.fetch_sub(1);
      });
      return;
    case CommandRuns::Window: {
      // Checked before the arguments are read, so a headless caller hears that the window is
      // needed even when its arguments are bad too.
      if (!command->window_handler) return reply(std::unexpected(needs_window_error(name)));
      auto args = read_args();
      if (!args) return reply(std::unexpected(std::move(args.error())));
      try {
        // The handler gets a copy of reply, which leaves this one usable in the catch below.
        command->window_handler(*args, reply);
      } catch (const std::exception& error) {
        reply(std::unexpected(std::string(error.what())));
      }
      return;
    }
  }
}

}  // namespace quenbly::app
