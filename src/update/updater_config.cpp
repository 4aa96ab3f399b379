/*
 * Assembles the updater's settings from the build's values, the environment and the place the
 * program runs from. The AppImage question comes first: only a copy outside an AppImage is checked
 * for a package manager, and that answer decides between a refusal text and a real install target.
 */
#include <cstdlib>

#include "update/install_target.hpp"
#include "update/release_manifest.hpp"
#include "update/updater.hpp"

#if !defined(QUENBLY_UPDATE_ENDPOINT) || !defined(QUENBLY_UPDATE_PUBKEY)
#error "QUENBLY_UPDATE_ENDPOINT and QUENBLY_UPDATE_PUBKEY must be defined by the build"
#endif

namespace quenbly::update {
namespace {

std::string setting(const char* variable, const char* built_in) {
  // A variable that is set but empty still replaces the built-in value; only an unset one falls
  // back to it.
  const char* value = std::getenv(variable);
  return value ? value : built_in;
}

}  // namespace

UpdaterConfig configured_updater(std::string current_version) {
  const char* appimage = std::getenv("APPIMAGE");
  const bool is_appimage = appimage && *appimage;
  const std::filesystem::path executable = running_executable();
  const bool package_managed = !is_appimage && installed_by_package_manager(executable);
  return UpdaterConfig{
      .endpoint = setting("QUENBLY_UPDATE_ENDPOINT", QUENBLY_UPDATE_ENDPOINT),
      .public_key = setting("QUENBLY_UPDATE_PUBKEY", QUENBLY_UPDATE_PUBKEY),
      .ca_file = setting("QUENBLY_UPDATE_CA_FILE", ""),
      .current_version = std::move(current_version),
      .platform = current_platform(),
      .install_target = package_managed ? std::unexpected(std::string(kPackageManagedUpdates))
                                        : choose_install_target(appimage, executable),
      .package_managed = package_managed,
  };
}

}  // namespace quenbly::update
