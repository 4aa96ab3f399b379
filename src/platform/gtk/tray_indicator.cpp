/*
 * Shows the tray icon, its title and its menu through an AppIndicator. Pictures travel as files:
 * set_icon writes a new PNG, points the indicator at it and then deletes the previous one. The
 * setters copy their arguments into work posted to the main thread, so they can return before the
 * change is made, and the object must still exist when that work runs.
 */
#include "platform/gtk/tray_indicator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/gtk/main_thread.hpp"

namespace quenbly::platform {
namespace {

// A process that has ended but is not yet reaped by its parent counts as ended.
bool process_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself contain ")", so the state letter is
  // counted from the last one: in "42 (a) b) S 1" it is the S two places on. A process that is
  // gone has no stat file, which leaves the line empty and gives false.
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// Pictures of earlier runs that ended without removing theirs (killed, or quit at once). The
// process id in the name tells whether their run is over.
void remove_pictures_of_ended_runs(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    pid_t owner = 0;
    // "tray-812-3.png" gives owner 812 and is removed only if that process has ended; names
    // without a number after "tray-" are left alone.
    if (std::sscanf(name.c_str(), "tray-%d-", &owner) == 1 && !process_runs(owner))
      std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace

TrayIndicator::TrayIndicator(MenuHandlers handlers) : handlers_(std::move(handlers)) {
  icon_folder_ = std::filesystem::path(g_get_user_runtime_dir()) / "quenbly";
  std::filesystem::create_directories(icon_folder_);
  ::chmod(icon_folder_.c_str(), 0700);
  remove_pictures_of_ended_runs(icon_folder_);
  indicator_ = app_indicator_new("quenbly-tray", "image-x-generic", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_title(indicator_, app::kTrayIdleTooltip);
}

TrayIndicator::~TrayIndicator() {
  if (!current_icon_.empty()) ::unlink(current_icon_.c_str());
  g_object_unref(indicator_);
}

void TrayIndicator::set_icon(const app::TrayIconImage& image) {
  post_to_main_thread([this, image] {
    // The pixbuf borrows the pixels of the captured image, so it is released before that copy goes
    // away. A row is four bytes per pixel, RGBA.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kTrayIconSize,
                                                 app::kTrayIconSize, app::kTrayIconSize * 4, nullptr, nullptr);
    const std::filesystem::path file =
        icon_folder_ / ("tray-" + std::to_string(::getpid()) + "-" + std::to_string(++icon_serial_) + ".png");
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    // After a failed save the indicator keeps its previous icon and file.
    if (!saved) return;
    app_indicator_set_icon_full(indicator_, file.c_str(), "Quenbly");
    if (!current_icon_.empty()) ::unlink(current_icon_.c_str());
    current_icon_ = file;
  });
}

bool TrayIndicator::desktop_shows_it() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Blocks for at most 500 ms and does not start a watcher just to ask; an error or a timeout
  // counts as not shown.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The variant may hold another type, and g_variant_get_boolean requires a boolean.
  const bool shown = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return shown;
}

void TrayIndicator::set_tooltip(const std::string& text) {
  post_to_main_thread([this, text] { app_indicator_set_title(indicator_, text.c_str()); });
}

void TrayIndicator::set_menu(const std::vector<app::MenuItem>& items) {
  post_to_main_thread([this, items] {
    // The indicator keeps its own reference to the menu it shows.
    app_indicator_set_menu(indicator_, GTK_MENU(build_gtk_menu(items, handlers_)));
  });
}

}  // namespace quenbly::platform
