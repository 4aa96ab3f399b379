#include "cli/info_command.hpp"

#include <filesystem>
#include <iostream>
#include <set>

#include "cli/command_runner.hpp"

namespace quenbly::cli {
namespace {

class NoEvents : public app::EventSink {
 public:
  void deliver(const std::string&, const OrderedJson&) override {}
};

}  // namespace

const std::string_view kInfoHelp =
    "usage: quenbly-cli info [--thumbnails] FILE...\n"
    "  Prints the record the window lists for each file, one JSON object per line: id, path, name,\n"
    "  format, original_size, width, height, and with --thumbnails the preview as a data address\n"
    "  (a PNG for the first 48 files, a drawn placeholder after). Files that would not be listed\n"
    "  (unsupported extension, missing, unreadable) are named on stderr and make the status 1.\n";

int run_info(const std::vector<std::string>& arguments) {
  bool thumbnails = false;
  Json paths = Json::array();
  for (const auto& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::cout << kInfoHelp;
      return 0;
    }
    if (argument == "--thumbnails") {
      thumbnails = true;
      continue;
    }
    std::error_code error;
    const auto absolute = std::filesystem::absolute(argument, error);
    paths.push_back(error ? argument : absolute.string());
  }
  if (paths.empty()) {
    std::cerr << kInfoHelp;
    return 2;
  }
  NoEvents no_events;
  auto reply = run_command("load_images", Json{{"paths", paths}}, no_events);
  if (!reply) {
    std::cerr << "quenbly-cli info: " << reply.error() << '\n';
    return 1;
  }
  std::set<std::string> listed;
  for (auto& record : *reply) {
    listed.insert(record["path"].get<std::string>());
    if (!thumbnails) record.erase("thumbnail");
    std::cout << record.dump() << '\n';
  }
  int status = 0;
  for (const auto& path : paths)
    if (!listed.contains(path.get<std::string>())) {
      std::cerr << path.get<std::string>() << ": not listed (unsupported, missing or unreadable)\n";
      status = 1;
    }
  return status;
}

}  // namespace quenbly::cli
