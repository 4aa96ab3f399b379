// The command table: every command the page can invoke, how it runs, and the dispatcher that
// decodes nothing itself but routes each invocation to its handler on the right thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/app_context.hpp"
#include "core/json_fields.hpp"
#include "jobs/worker_pool.hpp"

namespace quenbly::app {

// A command's reply: its result as JSON (null for an empty result) or its error text.
using CommandReply = std::expected<OrderedJson, std::string>;
using CommandHandler = std::function<CommandReply(AppContext&, const Json& args)>;
using ReplyCallback = std::function<void(CommandReply)>;

enum class CommandRuns {
  Inline,  // on the calling (event-loop) thread, before the invocation returns
  Task,    // on the task runtime; the reply arrives when it finishes
};

struct Command {
  CommandRuns runs;
  CommandHandler handler;
};

class CommandTable {
 public:
  void add(std::string name, CommandRuns runs, CommandHandler handler);
  const Command* find(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Every command of the application, each registered by its module.
CommandTable build_command_table();

std::string unknown_command_error(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppContext& context, jobs::WorkerPool& task_runtime)
      : table_(table), context_(context), task_runtime_(task_runtime) {}

  // Runs or starts the command; `reply` is called exactly once, possibly on another thread.
  // An unknown name replies with the unknown-command error at once.
  void invoke(const std::string& name, Json args, ReplyCallback reply);

 private:
  const CommandTable& table_;
  AppContext& context_;
  jobs::WorkerPool& task_runtime_;
};

}  // namespace quenbly::app
