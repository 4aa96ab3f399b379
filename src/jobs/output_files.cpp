#include "jobs/output_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.hpp"
#include "core/path_text.hpp"

namespace quenbly::jobs {
namespace {

enum class NewFile { Written, AlreadyExists };

std::string failure(const char* action, const std::filesystem::path& path, int error_number) {
  return action + path_for_display(path.native()) + ": " + os_error_text(error_number);
}

// Writes a file that must not exist yet; removes it again when any write fails.
std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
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
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error_number = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(failure("Cannot write ", path, error_number));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int error_number = errno;
    ::unlink(path.c_str());
    return std::unexpected(failure("Cannot write ", path, error_number));
  }
  return NewFile::Written;
}

}  // namespace

std::expected<void, std::string> write_file_safely(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    auto created = write_new_file(path, bytes);
    if (!created) return std::unexpected(created.error());
    if (*created == NewFile::Written) return {};
  }
  // Replacing an existing file: never truncate it in place, never delete it first.
  std::error_code error;
  std::filesystem::path target = S_ISLNK(link.st_mode) ? std::filesystem::canonical(path, error) : path;
  if (error) return std::unexpected(failure("Cannot follow the link ", path, error.value()));
  return write_file_atomically(target, bytes);
}

std::expected<void, std::string> create_output_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(failure("Cannot create the output folder ", folder, error.value()));
  return {};
}

}  // namespace quenbly::jobs
