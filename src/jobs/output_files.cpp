/*
 * Puts finished bytes on disk, either at a free name or in place of an existing file. New files
 * are created exclusively, and replacements go through a pending file that is complete and dated
 * before it takes over the target's name. Replacing a source adds the Trash step between writing
 * and placing, so a full disk shows up before the original is touched. Errors come back as text
 * naming the path concerned.
 */
#include "jobs/output_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.hpp"
#include "core/path_text.hpp"

namespace quenbly::jobs {
namespace {

// A taken name is a result and not an error, because the caller then goes on to replace the file.
enum class NewFile { Written, AlreadyExists };

std::string failure(const std::string& action, const std::filesystem::path& path, int error_number) {
  return action + path_for_display(path.native()) + ": " + os_error_text(error_number);
}

// Writes a file that must not exist yet; removes it again when any write fails.
std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::optional<timespec> modification_time) {
  // O_EXCL makes the check and the creation one step, and it also refuses a symbolic link, even
  // one that points nowhere. The umask still narrows the 0666.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::AlreadyExists;
    // Refused by the folder (read-only, not ours): say so rather than blame the file.
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return std::unexpected(
          failure("Cannot create files in ", path.has_parent_path() ? path.parent_path() : ".", errno));
    return std::unexpected(failure("Cannot create ", path, errno));
  }
  std::size_t written = 0;
  // A write may take only part of the data: if 4 of 10 bytes are taken, the next round starts at
  // byte 4 and asks for 6.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close and unlink may overwrite errno.
      int error_number = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(failure("Cannot write ", path, error_number));
    }
    written += static_cast<std::size_t>(n);
  }
  int error_number = 0;
  // Set after the last write, which would otherwise move the time forward again. UTIME_OMIT leaves
  // the access time alone.
  if (modification_time) {
    const timespec times[2] = {{0, UTIME_OMIT}, *modification_time};
    if (::futimens(fd, times) != 0) error_number = errno;
  }
  // Closing can be the first to report a failed write, on network file systems for example, so its
  // result counts too; an earlier error is kept.
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) {
    ::unlink(path.c_str());
    return std::unexpected(failure("Cannot write ", path, error_number));
  }
  return NewFile::Written;
}

// "x.webp" as "x (2).webp": the name a taken one gets.
std::filesystem::path numbered_name(const std::filesystem::path& path, int number) {
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (2).gz".
  return path.parent_path() / (path.stem().native() + " (" + std::to_string(number) + ")" + path.extension().native());
}

}  // namespace

std::expected<void, std::string> write_file_safely(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::optional<timespec> modification_time) {
  // Zeroed because it is read below even when lstat failed and the file then appeared: a mode of 0
  // is no link, so the path itself becomes the target.
  struct stat link {};
  // lstat looks at the link itself, so a link to nowhere counts as existing and ends in the error
  // about following it.
  if (::lstat(path.c_str(), &link) != 0) {
    auto created = write_new_file(path, bytes, modification_time);
    if (!created) return std::unexpected(created.error());
    if (*created == NewFile::Written) return {};
  }
  // Replacing an existing file: never truncate it in place, never delete it first.
  std::error_code error;
  // Renaming onto the link's own path would replace the link and leave the file it points to
  // unchanged.
  std::filesystem::path target = S_ISLNK(link.st_mode) ? std::filesystem::canonical(path, error) : path;
  if (error) return std::unexpected(failure("Cannot follow the link ", path, error.value()));
  auto pending = PendingFile::write(target, bytes, target);
  if (!pending) return std::unexpected(pending.error());
  // Dated while still pending, so the target never shows up with the wrong time.
  if (modification_time)
    if (auto dated = pending->set_modification_time(*modification_time); !dated) return dated;
  return pending->replace_target();
}

std::expected<ReplacedSource, std::string> replace_source(const std::filesystem::path& source,
                                                          const std::filesystem::path& output,
                                                          std::span<const std::uint8_t> bytes, const Trash* trash,
                                                          std::optional<timespec> modification_time) {
  const bool same_name = output == source;
  std::filesystem::path replaced = source;
  if (same_name) {  // a linked source gets the new content where the link points, as without a Trash
    std::error_code error;
    replaced = std::filesystem::canonical(source, error);
    if (error) return std::unexpected(failure("Cannot read ", source, error.value()));
  }
  // With a new name, `replaced` is still the source path as given, so a linked source is not
  // resolved.
  auto pending = PendingFile::write(same_name ? replaced : output, bytes, replaced);
  if (!pending) return std::unexpected(pending.error());
  if (modification_time)
    if (auto dated = pending->set_modification_time(*modification_time); !dated) return std::unexpected(dated.error());
  ReplacedSource result{same_name ? source : output, std::nullopt};
  if (trash) {
    auto kept = trash->keep(replaced);
    if (!kept) return std::unexpected(kept.error() + "; the original is unchanged");
    result.original = std::move(*kept);
  }
  // For failures after the Trash step but before the output is in place: the source still exists
  // then, so its Trash entry would be a needless second copy.
  auto undo_trash = [&](const std::string& error) -> std::expected<ReplacedSource, std::string> {
    if (result.original) Trash::discard(*result.original);
    return std::unexpected(error);
  };
  if (same_name) {
    if (auto placed = pending->replace_target(); !placed) return undo_trash(placed.error());
    return result;
  }
  // Tries "x.webp", then "x (2).webp", "x (3).webp" and so on. Placing is itself the test for a
  // free name, so a file that appears in between is not overwritten.
  for (int number = 2;; ++number) {
    auto placed = pending->place_if_free(result.output);
    if (!placed) return undo_trash(placed.error());
    if (*placed) break;
    // Built from `output`, not from the last name tried, which would give "x (2) (3).webp".
    result.output = numbered_name(output, number);
  }
  // Comes last, so the source goes only once the output has its final name. If removing fails,
  // both files remain and the error names both.
  if (::unlink(source.c_str()) != 0)
    return std::unexpected(
        failure("Wrote " + path_for_display(result.output.native()) + " but cannot remove ", source, errno));
  return result;
}

std::expected<void, std::string> create_output_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Only the error code is checked: the call returns false for a folder that already exists, which
  // is fine here.
  if (error) return std::unexpected(failure("Cannot create the output folder ", folder, error.value()));
  return {};
}

}  // namespace quenbly::jobs
