// quenbly-cli: drives the same command table as the desktop window, without a display.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "settings/config_path.hpp"

namespace {

using namespace quenbly;

// Events go to stderr as one JSON line each, so stdout carries only the reply.
class StderrEventSink : public app::EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    OrderedJson line;
    line["event"] = name;
    line["payload"] = payload;
    std::lock_guard lock(mutex_);
    std::cerr << line.dump() << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

constexpr std::string_view kUsage =
    "usage: quenbly-cli invoke COMMAND [JSON-ARGS]\n"
    "  Runs one command of the application's command table with a JSON object of arguments,\n"
    "  prints its reply as JSON on stdout and each event as a JSON line on stderr.\n"
    "       quenbly-cli settings path\n"
    "  Prints where settings.json is read from and written to.\n";

int run_settings_path() {
  auto path = settings::resolve_app_config_path();
  if (!path) {
    std::cerr << path.error() << '\n';
    return 1;
  }
  std::cout << path->string() << '\n';
  return 0;
}

int run_invoke(const std::string& command, const std::string& args_text) {
  Json args = Json::object();
  if (!args_text.empty()) {
    args = Json::parse(args_text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      std::cerr << "JSON-ARGS must be a JSON object\n";
      return 2;
    }
  }
  StderrEventSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  jobs::WorkerPool task_runtime(4);
  app::CommandTable table = app::build_command_table();
  app::Dispatcher dispatcher(table, context, task_runtime);
  std::promise<app::CommandReply> done;
  dispatcher.invoke(command, std::move(args), [&done](app::CommandReply reply) { done.set_value(std::move(reply)); });
  app::CommandReply reply = done.get_future().get();
  if (!reply) {
    std::cerr << reply.error() << '\n';
    return 1;
  }
  std::cout << reply->dump() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "invoke" && argc <= 4)
    return run_invoke(argv[2], argc == 4 ? argv[3] : "");
  if (argc == 3 && std::string_view(argv[1]) == "settings" && std::string_view(argv[2]) == "path")
    return run_settings_path();
  std::cerr << kUsage;
  return 2;
}
