// The one way for back-end code to bring the user to the main window, hand it opened files or
// open it on a settings route. Window actions themselves belong to the platform's WindowControl.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quenbly::app {

struct AppContext;

// Implemented by the desktop shell; callable from any thread (actions run on the event loop).
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Unhides, restores, shows and focuses the window labelled `main`.
  virtual std::expected<void, std::string> show_main_window() = 0;
  // Ends the application with exit code 0 (the caller has set quit_requested).
  virtual void quit_application() = 0;
};

inline constexpr const char* kMainWindowNotFound = "Main window not found";
inline constexpr const char* kSettingsRoute = "#/settings";
inline constexpr const char* kUpdateSettingsRoute = "#/settings?section=updates&checkUpdate=1";

std::expected<void, std::string> show_main_window(AppContext& context);
// Keeps the paths with a supported image extension; sends nothing (and shows nothing) when none is left.
std::expected<void, std::string> forward_paths_to_main_window(AppContext& context,
                                                              const std::vector<std::string>& paths);
std::expected<void, std::string> open_settings(AppContext& context);
std::expected<void, std::string> open_update_settings(AppContext& context);

}  // namespace quenbly::app
