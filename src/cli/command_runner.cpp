#include "cli/command_runner.hpp"

#include <future>
#include <optional>
#include <system_error>

#include "app/file_manager.hpp"

namespace quenbly::cli {

app::CommandReply run_command(const std::string& name, Json args, app::EventSink& sink) {
  auto file_manager = app::make_desktop_file_manager();
  app::AppContext context{.events = app::EventEmitter(sink), .tray_state = {}, .file_manager = file_manager.get()};
  std::optional<jobs::WorkerPool> task_runtime;
  try {
    task_runtime.emplace(1);  // one command at a time; a batch makes its own pool
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  const app::CommandTable table = app::build_command_table();
  app::Dispatcher dispatcher(table, context, *task_runtime);
  std::promise<app::CommandReply> done;
  dispatcher.invoke(name, std::move(args), [&done](app::CommandReply reply) { done.set_value(std::move(reply)); });
  return done.get_future().get();
}

}  // namespace quenbly::cli
