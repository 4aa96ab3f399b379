/*
 * Decides which file an update would replace and whether this copy may be updated at all.
 * Ownership is judged from the path first and from dpkg second, so the usual system locations need
 * no child process. The running file and the install target both prefer the AppImage path over the
 * executable. The functions keep no state and answer from the file system and environment as they
 * are at the time of the call.
 */
#include "update/install_target.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <glib.h>

#include "core/file_io.hpp"

namespace quenbly::update {
namespace {

constexpr std::string_view kReplacedSuffix = " (deleted)";

// Compares whole path components, not characters: "/usr/bin/x" is under "/usr", "/usrx/y" is not.
// A folder also counts as under itself.
bool under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [folder_end, path_it] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

}  // namespace

bool installed_by_package_manager(const std::filesystem::path& executable) {
  const std::filesystem::path path = executable.lexically_normal();
  if (under(path, "/usr") && !under(path, "/usr/local")) return true;
  // dpkg-query takes a search pattern, and one without a leading slash can match in the middle of
  // other packages' paths.
  if (!path.is_absolute()) return false;
  // dpkg's own answer (its database is not an interface); a system without dpkg has no owner.
  gchar* argv[] = {const_cast<gchar*>("dpkg-query"), const_cast<gchar*>("--search"), const_cast<gchar*>("--"),
                   const_cast<gchar*>(path.c_str()), nullptr};
  gint status = 0;
  const bool ran =
      g_spawn_sync(nullptr, argv, nullptr,
                   GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                   nullptr, nullptr, nullptr, &status, nullptr);
  // A dpkg-query that cannot be started and one that exits with an error, as it does when nothing
  // matches, both count as not owned.
  return ran && g_spawn_check_wait_status(status, nullptr);
}

std::filesystem::path running_executable() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return appimage;
  std::error_code error;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  // The kernel marks an executable whose file was replaced; the new file has the plain name.
  if (self.ends_with(kReplacedSuffix)) self.resize(self.size() - kReplacedSuffix.size());
  return self;
}

std::expected<std::filesystem::path, std::string> choose_install_target(const char* appimage,
                                                                        const std::filesystem::path& executable) {
  const bool is_appimage = appimage && *appimage;
  std::filesystem::path target = is_appimage ? std::filesystem::path(appimage) : executable;
  if (target.empty() || !target.is_absolute())
    return std::unexpected("Cannot tell which file to update (" + target.string() + ")");
  // Replacement is a rename, which needs write access to the folder as well. The checks stop at
  // the first failure, so errno belongs to that one.
  if (::access(target.c_str(), W_OK) != 0 || ::access(target.parent_path().c_str(), W_OK) != 0)
    return std::unexpected("Cannot replace " + target.string() + ": " + os_error_text(errno));
  return target;
}

}  // namespace quenbly::update
