// Turns the menu model into GTK menus: a menu bar for the window, a plain menu for the tray.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/menu_model.hpp"

namespace quenbly::platform {

struct MenuHandlers {
  std::function<void(const std::string& id)> own_item;  // ids go to the menu-event handler
  std::function<void(app::StandardAction)> standard_item;
};

// `accelerators`: the window's group for the items' shortcuts (null for the tray menu).
GtkWidget* build_gtk_menu_bar(const std::vector<app::MenuItem>& menus, GtkAccelGroup* accelerators,
                              const MenuHandlers& handlers);
GtkWidget* build_gtk_menu(const std::vector<app::MenuItem>& items, const MenuHandlers& handlers);

}  // namespace quenbly::platform
