// Which file an update replaces: the AppImage the app runs from, or its own executable when that
// is a single file the user can replace; and whether the system's package manager owns this copy
// (then the package manager alone updates it).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quenbly::update {

inline constexpr const char* kPackageManagedUpdates =
    "This copy of Quenbly was installed with the system's package manager: update it there";

// Whether the package manager owns `executable`: it lies in the system's /usr outside /usr/local
// (where packages put programs), or dpkg names a package that installed it. Such a file is never
// replaced by the updater.
bool installed_by_package_manager(const std::filesystem::path& executable);

// The file a restart runs: $APPIMAGE when set, else this process's executable (also after an
// update renamed a new file over it).
std::filesystem::path running_executable();

// `appimage` is the APPIMAGE environment value (null or empty when unset). Whether the package
// manager owns the file is not this function's question (see installed_by_package_manager).
std::expected<std::filesystem::path, std::string> choose_install_target(const char* appimage,
                                                                        const std::filesystem::path& executable);

}  // namespace quenbly::update
