// Whether the desktop prefers a dark colour scheme: the XDG settings portal's
// org.freedesktop.appearance color-scheme where a portal answers with a preference, otherwise
// the GTK theme in use (a dark theme, a dark variant such as GTK_THEME=Adwaita:dark, or
// gtk-application-prefer-dark-theme). Changes of either are reported as they happen. A portal
// preference is also handed to GTK, so the page's "system" colour mode follows it.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>

namespace quenbly::platform {

class DesktopColorScheme {
 public:
  // `widget` is styled by the GTK theme; `changed` is called on the event loop with the new answer.
  DesktopColorScheme(GtkWidget* widget, std::function<void(bool dark)> changed);
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  bool dark() const;

 private:
  void take_portal_value(GVariant* value);
  void report();

  GtkWidget* widget_;
  std::function<void(bool)> changed_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint portal_subscription_ = 0;
  gulong theme_handlers_[2] = {0, 0};
  std::optional<bool> portal_dark_;  // nothing: no portal, or it states no preference
  std::optional<bool> reported_;
};

}  // namespace quenbly::platform
