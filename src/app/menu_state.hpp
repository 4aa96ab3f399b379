// Keeping the application menu and the tray menu in step with settings.json: both are rebuilt
// whole from the file whenever it changes in a way they show.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/menu_model.hpp"

namespace quenbly::app {

struct AppContext;

// Implemented by the desktop shell; callable from any thread.
class MenuBarControl {
 public:
  virtual ~MenuBarControl() = default;
  virtual void set_menu_bar(const std::vector<MenuItem>& menus) = 0;
};

// Reads settings.json (no file: built as for an empty document) and builds a menu from it;
// fails with the reading error.
std::expected<std::vector<MenuItem>, std::string> build_menu_from_settings(
    std::vector<MenuItem> (*builder)(const settings::AppConfigFile*));

std::expected<void, std::string> refresh_app_menu_state(AppContext& context);

// The language of the menus and native texts as settings.json says now; English without a
// readable file.
std::string current_locale();

// Both menus, after settings.json changed; failures are the caller's to drop or report.
std::expected<void, std::string> refresh_menus(AppContext& context);

}  // namespace quenbly::app
