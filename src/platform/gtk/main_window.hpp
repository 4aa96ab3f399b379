// The window labelled `main`: a GTK window holding the web view, hidden (never destroyed) on
// close until the user quits.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_context.hpp"
#include "app/main_window.hpp"

namespace quenbly::platform {

class MainWindow : public app::WindowControl {
 public:
  // `automation`: the view is driven by WebDriver (end-to-end tests).
  MainWindow(GtkApplication* application, WebKitWebContext* context, app::TrayState& tray_state, bool automation);

  std::expected<void, std::string> show_main_window() override;
  void quit_application() override;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  void set_background(const GdkRGBA& colour);
  // Shows the menu bar beside the window buttons, replacing the previous one.
  void set_menu_bar(GtkWidget* menu_bar);
  void start_drag();

 private:
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  GtkWidget* floating_bar_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  app::TrayState& tray_state_;
};

}  // namespace quenbly::platform
