// The command table: every request the page can make, what it takes, how it runs, and the
// dispatcher that decodes nothing itself but routes each invocation to its handler on the right
// thread. Requests only the desktop window can answer (dialogs, the window itself, the updater)
// are declared here with the rest and answered once the window provides them at start-up, so the
// table stays free of GTK and a headless caller learns that such a request needs the window.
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
// A command's arguments, read when the command runs (on its own thread for a task), or the
// error text the command then fails with.
using ArgsReader = std::function<std::expected<Json, std::string>()>;
// A window service's answer: called on the event loop; `reply` may be called later, from any thread.
using WindowHandler = std::function<void(const Json& args, ReplyCallback reply)>;

enum class CommandRuns {
  Inline,  // on the calling (event-loop) thread, before the invocation returns
  Task,    // on the task runtime; the reply arrives when it finishes
  Window,  // by a service of the desktop window; without one it fails saying so
};

struct Command {
  CommandRuns runs;
  std::string arguments;         // what it takes, as `quenbly-cli invoke --list` shows it
  CommandHandler handler;        // Inline and Task commands
  WindowHandler window_handler;  // Window commands, once the window has provided it
};

class CommandTable {
 public:
  void add(std::string name, std::string arguments, CommandRuns runs, CommandHandler handler);
  void declare_window_command(std::string name, std::string arguments);
  // The desktop window's answer to a declared window command; an undeclared name is a wiring
  // fault of the program (std::logic_error).
  void provide(std::string_view name, WindowHandler handler);
  const Command* find(std::string_view name) const;
  const std::map<std::string, Command, std::less<>>& commands() const { return commands_; }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Every request of the application, each registered by its module; window requests unanswered.
CommandTable build_command_table();

std::string unknown_command_error(std::string_view name);
std::string needs_window_error(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppContext& context, jobs::WorkerPool& task_runtime)
      : table_(table), context_(context), task_runtime_(task_runtime) {}

  // Runs or starts the command; `reply` is called exactly once, possibly on another thread.
  // An unknown name replies with the unknown-command error at once.
  void invoke(const std::string& name, Json args, ReplyCallback reply);
  // The same with the arguments read where the command runs: a task's on the task runtime.
  void invoke(const std::string& name, ArgsReader read_args, ReplyCallback reply);

 private:
  const CommandTable& table_;
  AppContext& context_;
  jobs::WorkerPool& task_runtime_;
};

}  // namespace quenbly::app
