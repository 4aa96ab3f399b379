// Native dialogs the page and the tray ask for. Callable from any thread; each answer arrives
// later through its callback, on the event loop. Cancelling is an answer, not an error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenbly::app {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths; empty when cancelled.
  virtual void pick_files(const std::string& title, bool multiple, const std::vector<FileFilter>& filters,
                          std::function<void(std::vector<std::string>)> done) = 0;
  virtual void choose_directory(const std::string& title, std::function<void(std::optional<std::string>)> done) = 0;
  // A warning with Yes and No; true when Yes was chosen.
  virtual void ask_yes_no(const std::string& title, const std::string& message, std::function<void(bool)> done) = 0;
  // A question with its own buttons, the last one the default; the index of the chosen button,
  // nothing when the dialog was dismissed.
  virtual void choose(const std::string& message, const std::vector<std::string>& buttons,
                      std::function<void(std::optional<std::size_t>)> done) = 0;
};

}  // namespace quenbly::app
