// Which file an update replaces: the AppImage the app runs from, or its own executable when that
// is a single file the user owns. A copy installed by the system's package manager is left to it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quenbly::update {

// The file a restart runs: $APPIMAGE when set, else this process's executable (also after an
// update renamed a new file over it).
std::filesystem::path running_executable();

// `appimage` is the APPIMAGE environment value (null or empty when unset).
std::expected<std::filesystem::path, std::string> choose_install_target(const char* appimage,
                                                                        const std::filesystem::path& executable);

}  // namespace quenbly::update
