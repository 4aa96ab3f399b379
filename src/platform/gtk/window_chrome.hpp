// The native parts around the page: the window buttons, placed where the desktop's
// `gtk-decoration-layout` puts them (and following it live), the menu bar beside them, and the
// colours of those parts, of the menus and of the window's frame, taken from the page's palette
// so they are light on a dark page and dark on a light one.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace quenbly::platform {

// Palette colours of the page that the native parts are drawn with.
struct ChromePalette {
  bool dark = false;
  GdkRGBA text{}, hover{}, popover{}, border{}, accent{};
};

class WindowChrome {
 public:
  // Adds the floating bars to `overlay` (which holds the page) of `window`.
  WindowChrome(GtkWindow* window, GtkOverlay* overlay, const GdkRGBA& panel);
  ~WindowChrome();
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // Shows the menu bar after the start side's window buttons, replacing the previous one.
  void set_menu_bar(GtkWidget* menu_bar);
  void set_panel(const GdkRGBA& panel);
  void set_palette(const ChromePalette& palette);

 private:
  void follow_decoration_layout();
  void restyle();

  GtkWidget* start_bar_ = nullptr;  // buttons of the layout's left side, then the menu bar
  GtkWidget* end_bar_ = nullptr;    // buttons of the layout's right side
  GtkWidget* menu_bar_ = nullptr;
  GtkCssProvider* css_ = nullptr;  // for the whole screen: menus are windows of their own
  gulong layout_handler_ = 0;
  GdkRGBA panel_;
  std::optional<ChromePalette> palette_;
};

}  // namespace quenbly::platform
