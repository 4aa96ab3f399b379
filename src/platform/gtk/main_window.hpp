// The window labelled `main`: a GTK window titled "Quenbly" holding the web view, with the
// native chrome around the page and the size it had last time. Its close button asks the desktop
// app what to do (hide or quit); it is never destroyed before the app ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "app/app_context.hpp"
#include "app/main_window.hpp"
#include "platform/gtk/window_chrome.hpp"
#include "platform/gtk/window_geometry.hpp"

namespace quenbly::platform {

class MainWindow : public app::WindowControl {
 public:
  // `automation`: the view is driven by WebDriver (end-to-end tests).
  MainWindow(GtkApplication* application, WebKitWebContext* context, app::TrayState& tray_state, bool automation);

  std::expected<void, std::string> show_main_window() override;
  void quit_application() override;

  // Called for a close request while the user has not quit; the window stays until it acts.
  void on_close_request(std::function<void()> handler) { close_request_ = std::move(handler); }
  void hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  void set_background(const GdkRGBA& colour);
  // Writes the window's size and state now if a change is still waiting to be written.
  void save_geometry() { geometry_->save_pending(); }
  void set_chrome_palette(const ChromePalette& palette) { chrome_->set_palette(palette); }
  // Shows the menu bar beside the window buttons, replacing the previous one.
  void set_menu_bar(GtkWidget* menu_bar) { chrome_->set_menu_bar(menu_bar); }
  // Moves the window with the pointer while the primary button, pressed on the page, stays down.
  void start_drag();

 private:
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<WindowChrome> chrome_;
  std::unique_ptr<WindowGeometry> geometry_;
  std::function<void()> close_request_;
  app::TrayState& tray_state_;
};

}  // namespace quenbly::platform
