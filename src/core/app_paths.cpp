/*
 * Resolves the per-user folders from environment variables, falling back to paths below the home
 * directory. The lookups share one helper, and each function then appends its own last component.
 * Paths are only computed, neither created nor checked for existence, and a failed home lookup is
 * passed up as the error text.
 */
#include "core/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quenbly {
namespace {

std::expected<std::filesystem::path, std::string> home_directory() {
  // An empty HOME fails the slash test just as a relative one does.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  // No usable HOME (a service, a stripped environment): ask the password database.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the user has no entry, so both are tested. pw_dir
  // points into buffer, so it must be copied before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::unexpected(std::string("The home directory could not be determined"));
}

// The XDG rule: the variable when it holds an absolute path, otherwise HOME plus the default.
std::expected<std::filesystem::path, std::string> xdg_base(const char* variable, const char* fallback) {
  // Tested before any home lookup, so an absolute value works even without a home directory.
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  auto home = home_directory();
  if (!home) return std::unexpected(home.error());
  return *home / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> config_directory() {
  auto base = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!base) return std::unexpected(base.error());
  return *base / kBundleIdentifier;
}

std::expected<std::filesystem::path, std::string> state_directory() {
  auto base = xdg_base("XDG_STATE_HOME", ".local/state");
  if (!base) return std::unexpected(base.error());
  return *base / kBundleIdentifier;
}

std::expected<std::filesystem::path, std::string> cache_directory() {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache");
  if (!base) return std::unexpected(base.error());
  return *base / kBundleIdentifier;
}

std::expected<std::filesystem::path, std::string> home_trash_directory() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::unexpected(base.error());
  return *base / "Trash";
}

std::expected<std::filesystem::path, std::string> log_directory() {
  auto state = state_directory();
  if (!state) return std::unexpected(state.error());
  return *state / "logs";
}

}  // namespace quenbly
