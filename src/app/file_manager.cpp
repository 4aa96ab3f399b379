/*
 * Shows files and folders by asking the session's file manager over D-Bus and, when that call
 * fails, by opening a folder with its default application. Both methods of the desktop class make
 * the path absolute, try the bus, then fall back; a bus failure is not reported, so an error the
 * caller sees comes from the fallback. The bus calls are synchronous and hold the calling thread
 * until they answer or time out.
 */
#include "app/file_manager.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <system_error>

namespace quenbly::app {
namespace {

// Long enough for a file manager that D-Bus starts on demand, short enough not to hang the window.
constexpr int kShowItemsTimeoutMs = 10000;

// Owns the error a GLib call may fill in. GLib expects the pointer to be null beforehand, so a new
// call needs a fresh one once an error has been set.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// Gives back one reference on leaving scope. Keep it a local and don't copy it: each copy would
// release the same reference.
template <class T>
struct GObjectRef {
  T* object = nullptr;
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
};

std::string file_uri(const std::filesystem::path& path) {
  GObjectRef<GFile> file{g_file_new_for_path(path.c_str())};
  gchar* uri = g_file_get_uri(file.object);
  std::string text = uri;
  g_free(uri);
  return text;
}

// `method` is ShowItems or ShowFolders; both take the addresses and a startup id.
bool call_file_manager(const char* method, const std::filesystem::path& path) {
  GErrorText failure;
  GObjectRef<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure.error)};
  if (!bus.object) return false;
  const std::string uri = file_uri(path);
  // The ^as format reads strings up to a null entry, so the array must end with one.
  const gchar* uris[] = {uri.c_str(), nullptr};
  // The call takes over the floating variant holding its arguments; only the reply has to be
  // released here.
  GVariant* reply =
      g_dbus_connection_call_sync(bus.object, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &failure.error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// show_item's fallback needs a parent folder, which a bare "a.png" lacks: with /home/u as current
// folder it becomes /home/u/a.png, whose parent is /home/u.
std::filesystem::path absolute_or_given(const std::filesystem::path& path) {
  std::error_code ignored;  // without a current folder the path is used as given
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute;
}

std::expected<void, std::string> open_with_default_application(const std::filesystem::path& folder) {
  GErrorText failure;
  if (!g_app_info_launch_default_for_uri(file_uri(folder).c_str(), nullptr, &failure.error))
    return std::unexpected(failure.text());
  return {};
}

class DesktopFileManager : public FileManager {
 public:
  std::expected<void, std::string> show_item(const std::filesystem::path& path) override {
    const std::filesystem::path absolute = absolute_or_given(path);
    if (call_file_manager("ShowItems", absolute)) return {};
    return open_with_default_application(absolute.has_parent_path() ? absolute.parent_path() : absolute);
  }

  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
    const std::filesystem::path absolute = absolute_or_given(folder);
    if (call_file_manager("ShowFolders", absolute)) return {};
    return open_with_default_application(absolute);
  }
};

}  // namespace

std::unique_ptr<FileManager> make_desktop_file_manager() { return std::make_unique<DesktopFileManager>(); }

// stat follows symbolic links, so a link whose target is gone counts as not existing and the file
// manager isn't asked.
std::expected<void, std::string> reveal_in_folder(FileManager& file_manager, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::string("Path does not exist"));
  return file_manager.show_item(path);
}

}  // namespace quenbly::app
