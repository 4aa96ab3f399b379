/*
 * Undoes the latest run or lists the runs, in both cases by running one command with an empty
 * argument object and turning its reply into text. The events are dropped, so the reply is the
 * sole source of what is printed. Results go to stdout, errors and files left alone to stderr.
 */
#include "cli/undo_command.hpp"

#include <ctime>
#include <iostream>

#include "cli/command_runner.hpp"
#include "core/path_text.hpp"

namespace quenbly::cli {
namespace {

constexpr const char* kProgram = "quenbly-cli undo: ";

class NoEvents : public app::EventSink {
 public:
  void deliver(const std::string&, const OrderedJson&) override {}
};

std::string local_time(std::int64_t milliseconds) {
  // The division drops the fraction of a second: 1500 ms becomes second 1.
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int list_runs() {
  NoEvents sink;
  auto runs = run_command("list_runs", Json::object(), sink);
  if (!runs) {
    std::cerr << kProgram << runs.error() << '\n';
    return 1;
  }
  // The runs are printed in the order of the reply, without sorting here.
  for (const auto& run : *runs)
    std::cout << local_time(run["startedMs"].get<std::int64_t>()) << "  " << run["run"].get<std::string>() << "  "
              << run["outputs"].get<std::size_t>() << " file" << (run["outputs"] == 1 ? "" : "s")
              << (run["undone"].get<bool>() ? "  (undone)" : "") << '\n';
  return 0;
}

}  // namespace

int run_undo(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == "--list") return list_runs();
  // Refused before any command runs, so a mistyped option cannot undo something by accident.
  if (!arguments.empty()) {
    std::cerr << kProgram << "takes no arguments but --list\n";
    return 2;
  }
  NoEvents sink;
  auto undone = run_command("undo_last_run", Json::object(), sink);
  if (!undone) {
    std::cerr << kProgram << undone.error() << '\n';
    return 1;
  }
  // Files left alone are named but do not change the status, which stays 0.
  for (const auto& left : (*undone)["left"])
    std::cerr << "left " << path_for_display(path_from_json_text(left["path"].get<std::string>())) << ": "
              << left["reason"].get<std::string>() << '\n';
  std::cout << "Undid run " << (*undone)["run"].get<std::string>() << ": " << (*undone)["restored"].get<std::size_t>()
            << " original(s) put back, " << (*undone)["removed"].get<std::size_t>() << " output(s) removed, "
            << (*undone)["left"].size() << " file(s) left as they are\n";
  return 0;
}

}  // namespace quenbly::cli
