// The file-manager service: showing a file or folder to the user, and the reveal_in_folder
// rule built on it. The desktop implementation talks to the session's file manager over D-Bus.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace quenbly::app {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Starts showing the item in a file-manager window and returns without waiting for the user.
  // Fails only when nothing could be started, with the system's text.
  virtual std::expected<void, std::string> show_item(const std::filesystem::path& path) = 0;
  // As show_item, but opens the folder itself instead of selecting it in its parent.
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
};

// The session bus's org.freedesktop.FileManager1: ShowItems (selects the item in its folder) and
// ShowFolders; without such a service, the parent folder (or the folder itself) opened with its
// default application.
std::unique_ptr<FileManager> make_desktop_file_manager();

// "Path does not exist" when the path cannot be inspected; otherwise the file manager's result.
std::expected<void, std::string> reveal_in_folder(FileManager& file_manager, const std::filesystem::path& path);

}  // namespace quenbly::app
