#include "update/install_target.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/file_io.hpp"

namespace quenbly::update {
namespace {

constexpr std::string_view kReplacedSuffix = " (deleted)";

bool under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [folder_end, path_it] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

}  // namespace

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
  if (!is_appimage && under(target.lexically_normal(), "/usr"))
    return std::unexpected(std::string(
        "This copy of Quenbly was installed with the system's package manager: update it there"));
  if (::access(target.c_str(), W_OK) != 0 || ::access(target.parent_path().c_str(), W_OK) != 0)
    return std::unexpected("Cannot replace " + target.string() + ": " + os_error_text(errno));
  return target;
}

}  // namespace quenbly::update
