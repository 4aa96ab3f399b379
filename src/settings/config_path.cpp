/*
 * Joins the settings file name to the configuration folder, passing on a failed folder lookup's
 * error.
 */
#include "settings/config_path.hpp"

namespace quenbly::settings {

std::expected<std::filesystem::path, std::string> resolve_app_config_path() {
  auto folder = config_directory();
  if (!folder) return std::unexpected(folder.error());
  return *folder / kSettingsFileName;
}

}  // namespace quenbly::settings
