// Native dialogs the page and the tray ask for. Callable from any thread; each answer arrives
// later through its callback, on the event loop. Cancelling is an answer, not an error. The
// page's requests are read here (`read_confirmation`, `read_folder_request`), so what the page
// may ask for is checked without the window.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fields.hpp"

namespace quenbly::app {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

// A question answered with one of two buttons, in the words of the one who asks.
struct Confirmation {
  enum class Kind { Info, Warning, Error };
  std::string title;
  std::string message;
  Kind kind = Kind::Warning;
  std::string ok_label;      // the button that answers yes
  std::string cancel_label;  // the one that answers no (as does closing the dialog)
};

// A folder to choose: the dialog opens in `start_in` (when it is a folder, else in the home
// folder) and accepts with `accept_label`; a path typed into it is taken as well as one clicked.
struct FolderRequest {
  std::string title;
  std::string start_in;
  std::string accept_label;
  std::string cancel_label;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths; empty when cancelled.
  virtual void pick_files(const std::string& title, bool multiple, const std::vector<FileFilter>& filters,
                          std::function<void(std::vector<std::string>)> done) = 0;
  virtual void choose_directory(const FolderRequest& request, std::function<void(std::optional<std::string>)> done) = 0;
  // True when the OK button was chosen.
  virtual void confirm(const Confirmation& question, std::function<void(bool)> done) = 0;
  // A question with its own buttons, the last one the default; the index of the chosen button,
  // nothing when the dialog was dismissed.
  virtual void choose(const std::string& message, const std::vector<std::string>& buttons,
                      std::function<void(std::optional<std::size_t>)> done) = 0;
};

// {message, title?, kind?: "info" | "warning" | "error", okLabel?, cancelLabel?}; a kind left out
// is a warning, labels left out are "OK" and "Cancel".
std::expected<Confirmation, std::string> read_confirmation(std::string_view command, const Json& args);
// {title?, startIn?, acceptLabel?, cancelLabel?}; labels left out are "Select" and "Cancel". The
// start folder's text is in the JSON form of core/path_text.
std::expected<FolderRequest, std::string> read_folder_request(std::string_view command, const Json& args);

}  // namespace quenbly::app
