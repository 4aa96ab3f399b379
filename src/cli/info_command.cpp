/*
 * Turns the arguments into absolute paths, hands them all to one load_images command and walks the
 * reply record by record: a record without an error goes to stdout as one JSON line, one with an
 * error becomes a line on stderr. Options and files may be mixed, because the arguments are read
 * to the end before the command runs. The status is 2 when no file was given and 1 when the
 * command or a single file failed.
 */
#include "cli/info_command.hpp"

#include <filesystem>
#include <iostream>

#include "cli/command_runner.hpp"
#include "core/path_text.hpp"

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
    "  format (as the content says, whatever the name), original_size, width, height, and with\n"
    "  --thumbnails the preview as a data address (a PNG for the first 48 files, a drawn\n"
    "  placeholder after). Files that would not be listed (unsupported type, missing, empty,\n"
    "  unreadable) are named on stderr with the reason and make the status 1. A byte of a path\n"
    "  that is not UTF-8 appears in \"path\" as the character U+10FE00 + byte.\n";

int run_info(const std::vector<std::string>& arguments) {
  bool thumbnails = false;
  std::vector<std::string> paths;
  for (const auto& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::cout << kInfoHelp;
      return 0;
    }
    if (argument == "--thumbnails") {
      thumbnails = true;
      continue;
    }
    // If the absolute path cannot be worked out, the argument goes on as it was typed, so the file
    // still reaches the command instead of vanishing from the result.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(argument, error);
    paths.push_back(error ? argument : absolute.native());
  }
  if (paths.empty()) {
    std::cerr << kInfoHelp;
    return 2;
  }
  NoEvents no_events;
  auto reply = run_command("load_images", Json{{"paths", paths_to_json_text(paths)}}, no_events);
  if (!reply) {
    std::cerr << "quenbly-cli info: " << reply.error() << '\n';
    return 1;
  }
  // A refused file only raises the status and the loop goes on: with three files of which the
  // second is refused, two records are printed and the status is 1.
  int status = 0;
  for (auto& record : *reply) {
    if (!record["error"].is_null()) {
      std::cerr << path_for_display(path_from_json_text(record["path"].get<std::string>()))
                << ": not listed: " << record["error"].get<std::string>() << '\n';
      status = 1;
      continue;
    }
    if (!thumbnails) record.erase("thumbnail");
    std::cout << dump_json(record) << '\n';
  }
  return status;
}

}  // namespace quenbly::cli
