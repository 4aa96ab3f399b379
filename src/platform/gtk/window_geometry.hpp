// The main window's size and maximised state, kept between launches in
// $XDG_STATE_HOME/app.quenbly.desktop/window.ini. Written shortly after each change, so an app
// that ends without a chance to write (killed) still comes back as it was, and when the app quits.
#pragma once

#include <gtk/gtk.h>

namespace quenbly::platform {

class WindowGeometry {
 public:
  // Gives `window` the remembered size and state (before it is shown) and follows its changes.
  explicit WindowGeometry(GtkWindow* window);
  ~WindowGeometry();

  // Writes a change that still waits for its timer (the app is about to end).
  void save_pending();

 private:
  void schedule_save();
  void save() const;

  GtkWindow* window_;
  int width_ = 0, height_ = 0;  // of the window when it was last neither maximised nor full screen
  bool maximized_ = false;
  guint pending_save_ = 0;  // a timer source while a change waits to be written
};

}  // namespace quenbly::platform
