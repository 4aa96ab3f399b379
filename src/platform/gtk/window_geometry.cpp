/*
 * Restores the window's size and maximised state from a key file, then watches two window signals
 * for changes. Both handlers update the fields and start a shared timer, and the timer writes the
 * fields as they stand when it fires. Quitting code calls save_pending() so that the last change
 * does not wait for a timer that will never run.
 */
#include "platform/gtk/window_geometry.hpp"

#include <filesystem>
#include <string>

#include "core/app_paths.hpp"

namespace quenbly::platform {
namespace {

constexpr const char* kGroup = "window";
constexpr int kLargest = 16384;      // anything larger is a damaged file, not a window
constexpr guint kSaveDelayMs = 500;  // a drag resizes many times: one write after it settles

// An empty string means there is no state folder; loading and saving are then skipped.
std::string geometry_file() {
  auto folder = state_directory();
  return folder ? (*folder / "window.ini").string() : std::string();
}

}  // namespace

WindowGeometry::WindowGeometry(GtkWindow* window) : window_(window) {
  // The window's own default size stays in the fields when the file is absent or its numbers are
  // out of range.
  gtk_window_get_default_size(window_, &width_, &height_);
  GKeyFile* file = g_key_file_new();
  const std::string path = geometry_file();
  if (!path.empty() && g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // A missing or malformed number reads as 0, which the range check below rejects.
    const int width = g_key_file_get_integer(file, kGroup, "width", nullptr);
    const int height = g_key_file_get_integer(file, kGroup, "height", nullptr);
    // Below the minimum size GTK enlarges the window itself.
    if (width > 0 && height > 0 && width <= kLargest && height <= kLargest) {
      width_ = width;
      height_ = height;
      gtk_window_set_default_size(window_, width_, height_);
    }
    maximized_ = g_key_file_get_boolean(file, kGroup, "maximized", nullptr);
    if (maximized_) gtk_window_maximize(window_);
  }
  g_key_file_unref(file);

  g_signal_connect(window_, "size-allocate", G_CALLBACK(+[](GtkWidget* widget, GdkRectangle*, WindowGeometry* self) {
                     GdkWindow* surface = gtk_widget_get_window(widget);
                     const auto state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
                     // A maximised, full-screen or tiled size is not recorded, so the window
                     // returns to its ordinary size after being restored.
                     if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
                       return;
                     int width = 0;
                     int height = 0;
                     gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
                     // GTK also allocates without a change of size; such calls must not cause a
                     // write.
                     if (width == self->width_ && height == self->height_) return;
                     self->width_ = width;
                     self->height_ = height;
                     self->schedule_save();
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, WindowGeometry* self) -> gboolean {
                     const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     if (maximized != self->maximized_) {
                       self->maximized_ = maximized;
                       self->schedule_save();
                     }
                     // FALSE lets the event go on to other handlers.
                     return FALSE;
                   }),
                   this);
}

// Drops a waiting change without writing it, since the timer would call into a destroyed object.
WindowGeometry::~WindowGeometry() {
  if (pending_save_) g_source_remove(pending_save_);
}

void WindowGeometry::save_pending() {
  if (!pending_save_) return;
  g_source_remove(pending_save_);
  pending_save_ = 0;
  save();
}

void WindowGeometry::schedule_save() {
  // A running timer is not restarted: changes at 0, 200 and 400 ms share the one write at 500 ms.
  if (pending_save_) return;
  pending_save_ = g_timeout_add(
      kSaveDelayMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WindowGeometry*>(data);
        // Cleared because the source ends with this call; a stale id would keep schedule_save()
        // from ever starting another.
        self->pending_save_ = 0;
        self->save();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowGeometry::save() const {
  const std::string path = geometry_file();
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  GKeyFile* file = g_key_file_new();
  g_key_file_set_integer(file, kGroup, "width", width_);
  g_key_file_set_integer(file, kGroup, "height", height_);
  g_key_file_set_boolean(file, kGroup, "maximized", maximized_);
  g_key_file_save_to_file(file, path.c_str(), nullptr);  // not kept: the next launch uses the defaults
  g_key_file_unref(file);
}

}  // namespace quenbly::platform
