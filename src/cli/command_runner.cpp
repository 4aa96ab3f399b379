/*
 * Runs application commands for a caller that wants to wait for the reply, by turning the
 * dispatcher's callback into a blocking call.
 */
#include "cli/command_runner.hpp"

#include <future>
#include <system_error>

#include "app/file_manager.hpp"

namespace quenbly::cli {

CommandSession::CommandSession(app::EventSink& sink)
    : file_manager_(app::make_desktop_file_manager()),
      context_{.events = app::EventEmitter(sink), .tray_state = {}, .file_manager = file_manager_.get()} {
  // A failed thread start leaves dispatcher_ empty; run() tests that and returns the saved text.
  try {
    task_runtime_.emplace(1);  // one task at a time; a batch makes its own pool
    dispatcher_.emplace(table_, context_, *task_runtime_);
  } catch (const std::system_error& error) {
    start_error_ = error.what();
  }
}

app::CommandReply CommandSession::run(const std::string& name, Json args) {
  if (!dispatcher_) return std::unexpected(start_error_);
  std::promise<app::CommandReply> done;
  // Capturing done by reference holds because this frame stays in get() until the reply is set.
  dispatcher_->invoke(name, std::move(args), [&done](app::CommandReply reply) { done.set_value(std::move(reply)); });
  return done.get_future().get();
}

app::CommandReply run_command(const std::string& name, Json args, app::EventSink& sink) {
  CommandSession session(sink);
  return session.run(name, std::move(args));
}

}  // namespace quenbly::cli
