// Where settings.json lives: $XDG_CONFIG_HOME/app.quenbly.desktop/ (default ~/.config/...).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_paths.hpp"

namespace quenbly::settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";

// Looked up anew on every call, so the environment of the moment decides.
std::expected<std::filesystem::path, std::string> resolve_app_config_path();

}  // namespace quenbly::settings
