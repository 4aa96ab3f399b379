// The window shell's answers to the page's window requests: dialogs, a file-existence
// query, window dragging, scale factor, the window's colours (background, and the palette of the
// window buttons, menu bar, menus and frame), version, restart and exit.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "app/command_table.hpp"
#include "app/dialogs.hpp"
#include "platform/gtk/main_window.hpp"

namespace quenbly::platform {

class ShellServices {
 public:
  ShellServices(GtkApplication* application, MainWindow& window, app::Dialogs& dialogs, app::TrayState& tray_state)
      : application_(application), window_(window), dialogs_(dialogs), tray_state_(tray_state) {}

  // Gives the command table this shell's answers; each runs on the event loop.
  void provide_into(app::CommandTable& table);

  // The page asked to restart: the program starts again once the event loop has ended.
  bool restart_requested() const { return restart_requested_; }

 private:
  void quit(bool restart);

  GtkApplication* application_;
  MainWindow& window_;
  app::Dialogs& dialogs_;
  app::TrayState& tray_state_;
  bool restart_requested_ = false;
};

}  // namespace quenbly::platform
