// The per-user folders of the application: configuration, state, cache and logs, after the XDG base
// directories, each named by the bundle identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quenbly {

inline constexpr std::string_view kBundleIdentifier = "app.quenbly.desktop";

// $XDG_CONFIG_HOME/app.quenbly.desktop (default ~/.config/app.quenbly.desktop).
std::expected<std::filesystem::path, std::string> config_directory();

// $XDG_STATE_HOME/app.quenbly.desktop (default ~/.local/state/app.quenbly.desktop): what the app
// remembers for itself, such as the window's size.
std::expected<std::filesystem::path, std::string> state_directory();

// $XDG_CACHE_HOME/app.quenbly.desktop (default ~/.cache/app.quenbly.desktop): files the app makes
// for itself and may lose, such as pasted images.
std::expected<std::filesystem::path, std::string> cache_directory();

// $XDG_STATE_HOME/app.quenbly.desktop/logs (default ~/.local/state/app.quenbly.desktop/logs).
std::expected<std::filesystem::path, std::string> log_directory();

// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash): the desktop's Trash for the home file system.
std::expected<std::filesystem::path, std::string> home_trash_directory();

}  // namespace quenbly
