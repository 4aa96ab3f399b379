#include "settings/config_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quenbly::settings {
namespace {

std::expected<std::filesystem::path, std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::unexpected("Could not determine the home directory: HOME is not set and the user has no home entry");
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_app_config_path() {
  std::filesystem::path config_home;
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config_home = xdg;
  } else {
    auto home = home_directory();
    if (!home) return std::unexpected(home.error());
    config_home = *home / ".config";
  }
  return config_home / kBundleIdentifier / kSettingsFileName;
}

}  // namespace quenbly::settings
