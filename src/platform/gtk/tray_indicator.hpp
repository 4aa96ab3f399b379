// The tray icon as a StatusNotifierItem (Ayatana AppIndicator). The picture is drawn at run time
// and handed over as a PNG file with a new name each time (icon folders are cached by name).
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>

#include "app/tray.hpp"
#include "platform/gtk/menus.hpp"

namespace quenbly::platform {

class TrayIndicator : public app::TrayControl {
 public:
  explicit TrayIndicator(MenuHandlers handlers);
  ~TrayIndicator() override;

  // From any thread; the work happens on the event loop.
  void set_icon(const app::TrayIconImage& image) override;
  void set_tooltip(const std::string& text) override;
  void set_menu(const std::vector<app::MenuItem>& items) override;

  // A panel shows StatusNotifier items now (a watcher with a registered host is on the bus).
  // Without one the icon is invisible on most desktops (GNOME without an extension).
  static bool desktop_shows_it();

 private:
  AppIndicator* indicator_ = nullptr;
  MenuHandlers handlers_;
  std::filesystem::path icon_folder_;  // private: $XDG_RUNTIME_DIR/quenbly, mode 0700
  unsigned icon_serial_ = 0;
  std::filesystem::path current_icon_;
};

}  // namespace quenbly::platform
