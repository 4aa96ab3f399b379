/*
 * Brings up the main window and then tells the page, through an event, which files to take or
 * which route to open. The window always comes first: if showing it fails, that error is returned
 * and no event is sent.
 */
#include "app/main_window.hpp"

#include "app/app_context.hpp"
#include "core/path_text.hpp"
#include "jobs/load_images.hpp"

namespace quenbly::app {

std::expected<void, std::string> show_main_window(AppContext& context) {
  // The window pointer may be null; this turns that into an error its callers can pass on.
  if (!context.window) return std::unexpected(std::string(kMainWindowNotFound));
  return context.window->show_main_window();
}

std::expected<void, std::string> forward_paths_to_main_window(AppContext& context,
                                                              const std::vector<std::string>& paths) {
  const std::vector<std::string> supported = jobs::filter_addable_paths(paths);
  // Having nothing to open counts as success, so a caller can't tell it from files that were
  // forwarded.
  if (supported.empty()) return {};
  if (auto shown = show_main_window(context); !shown) return shown;
  context.events.emit(kOpenFilesEvent, OrderedJson(paths_to_json_text(supported)));
  return {};
}

namespace {

std::expected<void, std::string> navigate(AppContext& context, const char* route) {
  if (auto shown = show_main_window(context); !shown) return shown;
  context.events.emit(kNavigateEvent, route);
  return {};
}

}  // namespace

std::expected<void, std::string> open_settings(AppContext& context) { return navigate(context, kSettingsRoute); }

std::expected<void, std::string> open_update_settings(AppContext& context) {
  return navigate(context, kUpdateSettingsRoute);
}

}  // namespace quenbly::app
