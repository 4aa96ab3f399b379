// The desktop Trash in the freedesktop.org Trash layout: the home Trash for
// files on the home file system, the mount's own Trash elsewhere, each file with a .trashinfo
// entry, so the file manager lists and restores what we put there.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace quenbly {

// One file in a Trash: the file itself and its info entry.
struct TrashEntry {
  std::filesystem::path file;
  std::filesystem::path info;
};

class Trash {
 public:
  // `home_trash` is $XDG_DATA_HOME/Trash; `uid` names the per-user Trash folders of other mounts.
  Trash(std::filesystem::path home_trash, uid_t uid) : home_trash_(std::move(home_trash)), uid_(uid) {}

  // The user's own: from $XDG_DATA_HOME (default ~/.local/share) and the process's user id.
  static Trash for_current_user();

  // Puts the file into the Trash while leaving it where it is (a hard link, or a synced copy on
  // a file system without them), with its info entry written first: the caller then replaces
  // or removes `path`, and at no moment is the file only in neither place. Fails, leaving
  // nothing behind, when the file's file system has no Trash we may use or it has no room.
  std::expected<TrashEntry, std::string> keep(const std::filesystem::path& path) const;

  // Takes an entry out again (a replacement that did not happen).
  static void discard(const TrashEntry& entry);

 private:
  std::expected<std::filesystem::path, std::string> folder_for(const std::filesystem::path& path, dev_t device,
                                                               std::filesystem::path& top) const;

  std::filesystem::path home_trash_;
  uid_t uid_;
};

}  // namespace quenbly
