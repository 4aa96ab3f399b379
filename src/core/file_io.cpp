#include "core/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/path_text.hpp"

namespace quenbly {
namespace {

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kTemporaryMarker = ".quenbly-";

std::string in_folder_error(const char* action, const std::filesystem::path& folder, int error_number) {
  return action + path_for_display(folder.native()) + ": " + os_error_text(error_number);
}

// Creates ".quenbly-XXXXXX" in the folder and holds an exclusive lock on it for as long as
// it is open. The kernel drops the lock when its process ends, however it ends, so a temporary
// file nobody holds locked was left by a writer that is gone (see remove_abandoned_temporaries).
// The name leaves out the target's own: a target name near the file system's limit would leave no
// room for it. Returns the descriptor, or -1 with errno set.
int create_locked_temporary(const std::filesystem::path& folder, std::string& temp) {
  for (;;) {
    temp = (folder / (std::string(kTemporaryMarker) + "XXXXXX")).native();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return -1;
    struct stat created {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &created) != 0) {
      const int error_number = errno;
      ::unlink(temp.c_str());
      ::close(fd);
      errno = error_number;
      return -1;
    }
    if (created.st_nlink > 0) return fd;
    ::close(fd);  // a cleanup took it between its creation and our lock: make another
  }
}

// Removes the temporary file unless a writer still holds it locked. The lock is taken on the
// open file, and the name is only removed while it still names that same file.
bool remove_if_abandoned(const std::filesystem::path& path) {
  // Read and write: an exclusive lock on a network file system needs a writable descriptor.
  FileDescriptor file{::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {
  }, named{};
  if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return false;  // its writer is still at work
  if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
    return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::expected<int, std::string> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK makes opening a FIFO return at once; it means nothing for a regular file's reads.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(kNotRegularFileError));
  return std::exchange(file.fd, -1);
}

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  FileDescriptor file{*opened};
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(os_error_text(errno));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::expected<PendingFile, std::string> PendingFile::write(const std::filesystem::path& target,
                                                           std::span<const std::uint8_t> bytes,
                                                           const std::filesystem::path& permissions_from) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temp;
  const int fd = create_locked_temporary(folder, temp);
  if (fd < 0) return std::unexpected(in_folder_error("Cannot create a temporary file in ", folder, errno));
  PendingFile pending(fd, std::move(temp), target);
  auto fail = [&](const char* action, int error_number) -> std::expected<PendingFile, std::string> {
    return std::unexpected(action + path_for_display(target.native()) + ": " + os_error_text(error_number));
  };
  struct stat existing {};
  if (::stat(permissions_from.c_str(), &existing) == 0) {
    ::fchmod(fd, existing.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Cannot write ", errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("Cannot write ", errno);
  return pending;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::move(other.temp_)), target_(std::move(other.target_)) {
  other.temp_.clear();
}

// Removed while still open and locked, so no cleanup ever sees it abandoned half-way.
PendingFile::~PendingFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> PendingFile::set_modification_time(const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  if (::futimens(fd_, times) != 0)
    return std::unexpected("Cannot set the date of " + path_for_display(target_.native()) + ": " +
                           os_error_text(errno));
  return {};
}

std::expected<timespec, std::string> modification_time(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(os_error_text(errno));
  return info.st_mtim;
}

// Renamed while still open and locked: until it has its final name it is never abandoned. The
// data is on disk after fsync, so closing afterwards has nothing left to report.
std::expected<void, std::string> PendingFile::replace_target() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return std::unexpected("Cannot replace " + path_for_display(target_.native()) + ": " + os_error_text(errno));
  temp_.clear();
  return {};
}

std::expected<bool, std::string> PendingFile::place_if_free(const std::filesystem::path& path) {
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    return std::unexpected("Cannot create " + path_for_display(path.native()) + ": " + os_error_text(errno));
  }
  temp_.clear();
  return true;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes) {
  auto pending = PendingFile::write(target, bytes, target);
  if (!pending) return std::unexpected(pending.error());
  return pending->replace_target();
}

void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

bool is_replacement_temporary_name(std::string_view name) {
  constexpr std::size_t kRandomLength = 6;  // mkstemp's XXXXXX: letters and digits
  // ".<name>.quenbly-XXXXXX" is the form earlier versions left behind.
  if (!name.starts_with('.') || name.size() < kTemporaryMarker.size() + kRandomLength) return false;
  const std::string_view random = name.substr(name.size() - kRandomLength);
  const std::string_view marker =
      name.substr(name.size() - kRandomLength - kTemporaryMarker.size(), kTemporaryMarker.size());
  return marker == kTemporaryMarker && std::all_of(random.begin(), random.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (is_replacement_temporary_name(it->path().filename().native()) && remove_if_abandoned(it->path())) ++removed;
  return removed;
}

}  // namespace quenbly
