// What the application menu and the tray menu contain, built from the settings document alone;
// the desktop shell turns this model into real menus.
#pragma once

#include <string>
#include <vector>

#include "settings/config_records.hpp"

namespace quenbly::app {

enum class MenuItemKind {
  Action,    // an own item: its id goes to the menu-event handler
  Check,     // an own check item (workflows)
  Standard,  // an item the platform handles itself (see StandardAction)
  Separator,
  Submenu,
};

// Linux desktops have no "Hide Others": the application menu leaves it out.
enum class StandardAction { None, About, Hide, ShowAll, Copy, Paste, SelectAll, Minimize, FullScreen, CloseWindow };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Action;
  std::string id;
  std::string text;
  std::string accelerator;  // GTK notation, e.g. "<Control>comma"; empty for none
  bool enabled = true;
  bool checked = false;
  StandardAction standard = StandardAction::None;
  std::vector<MenuItem> children;  // for submenus
};

// `config` is null when there is no settings file.
std::string menu_locale(const settings::AppConfigFile* config);
// A last run whose output folder is not blank.
bool has_last_output_folder(const settings::AppConfigFile* config);

// The menu bar: five submenus (application, File, Workflow, Edit, Window).
std::vector<MenuItem> build_app_menu_model(const settings::AppConfigFile* config);
// The tray menu: open, quick compress, switch workflow (submenu), open last output, quit.
std::vector<MenuItem> build_tray_menu_model(const settings::AppConfigFile* config);

}  // namespace quenbly::app
