// Reading whole files and replacing files the user owns without ever leaving a half-written one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenbly {

// The error for a path that names a pipe, a device or a socket: reading one could wait forever.
inline constexpr char kNotRegularFileError[] = "Not a regular file";

// Opens a regular file for reading; a folder, pipe, device or socket is refused without waiting
// (opening a pipe nobody writes to blocks). Returns the descriptor, which the caller closes.
std::expected<int, std::string> open_regular_file(const std::filesystem::path& path);

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);

// A complete new file, synced to disk under a temporary name in its target's folder
// (".quenbly-XXXXXX", locked while it exists) and waiting to be renamed into place. The
// temporary file is removed when the object goes without having been put in place.
class PendingFile {
 public:
  // Writes and syncs the bytes. The file takes the permissions of `permissions_from` when that
  // exists (the file it replaces), else the usual 0666 & ~umask.
  static std::expected<PendingFile, std::string> write(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes,
                                                       const std::filesystem::path& permissions_from);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  // Gives the file a modification time (before it is put in place).
  std::expected<void, std::string> set_modification_time(const timespec& time);
  // Renames the file over the target (or to the target when it does not exist).
  std::expected<void, std::string> replace_target();
  // Renames the file to `path` (in the same folder) only if nothing has that name; false when
  // something has, and the file stays pending.
  std::expected<bool, std::string> place_if_free(const std::filesystem::path& path);

 private:
  PendingFile(int fd, std::string temp, std::filesystem::path target)
      : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
  int fd_ = -1;
  std::string temp_;  // empty once placed
  std::filesystem::path target_;
};

// Writes a PendingFile for the target and renames it over the target. On any failure the
// temporary file is removed and the target is left as it was; the error names the folder or
// the target.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes);

// The file's modification time (a link followed).
std::expected<timespec, std::string> modification_time(const std::filesystem::path& path);

// Flushes a folder's entries (a link or rename made in it) to disk.
void sync_folder(const std::filesystem::path& folder);

// A name write_file_atomically gives its temporary files.
bool is_replacement_temporary_name(std::string_view name);

// Removes the temporary files of write_file_atomically in the folder (not its sub-folders) that
// no writer holds any more: left by a process that was killed or lost power mid-write. A file
// another process is writing right now is never touched. Returns how many were removed.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder);

// The operating system's text for errno (e.g. "No such file or directory (os error 2)").
std::string os_error_text(int error_number);

}  // namespace quenbly
