#include "core/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <string_view>

#include "core/app_paths.hpp"
#include "core/file_io.hpp"
#include "core/path_text.hpp"

namespace quenbly {
namespace {

// Far more than any Trash holds of one name; only a loop that cannot end is prevented.
constexpr int kMostNumberedNames = 100000;

constexpr std::string_view kInfoExtension = ".trashinfo";

// The name a file takes in the Trash, `number` counting those of one name. It need not be the
// file's own (the info entry keeps where it came from), and "NAME.trashinfo" must fit the file
// system's limit: a long name is cut short, never inside a UTF-8 character.
std::string name_in_trash(const std::string& stem, const std::string& extension, int number) {
  constexpr std::size_t kRoom = NAME_MAX - kInfoExtension.size();
  const std::string count = number == 1 ? "" : "." + std::to_string(number);
  const std::string ending = count.size() + extension.size() <= kRoom / 2 ? count + extension : count;
  std::size_t keep = std::min(stem.size(), kRoom - ending.size());
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return stem.substr(0, keep) + ending;
}

std::string failure(const char* action, const std::filesystem::path& path, int error_number) {
  return action + path_for_display(path.native()) + ": " + os_error_text(error_number);
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The info file's Path value: bytes escaped as in a URL, slashes kept.
std::string escape_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()/").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// A folder of ours: created 0700 when missing; an existing one must be a real folder we own.
std::expected<void, std::string> own_folder(const std::filesystem::path& folder, uid_t uid) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(failure("Cannot create ", folder, errno));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(failure("Cannot read ", folder, errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid)
    return std::unexpected(path_for_display(folder.native()) + " is not a folder of this user");
  return {};
}

// The device of the nearest folder of `path` that exists (the home Trash may not exist yet).
std::optional<dev_t> device_of_nearest(std::filesystem::path path) {
  for (;;) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return info.st_dev;
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    path = path.parent_path();
  }
}

// The top folder of the mount holding `folder`: the last ancestor on the same device.
std::filesystem::path mount_top(std::filesystem::path folder, dev_t device) {
  while (folder.has_parent_path() && folder.parent_path() != folder) {
    struct stat parent {};
    if (::stat(folder.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) break;
    folder = folder.parent_path();
  }
  return folder;
}

// Where hard links cannot be made (FAT, some network shares): a synced copy that is new.
std::expected<void, std::string> copy_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(failure("Cannot read ", from, errno));
  Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) return std::unexpected(failure("Cannot create ", to, errno));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failure("Cannot read ", from, errno));
    if (n == 0) break;
    if (!write_all(out.fd, buffer, static_cast<std::size_t>(n))) {
      const int error_number = errno;
      ::unlink(to.c_str());
      return std::unexpected(failure("Cannot write ", to, error_number));
    }
  }
  if (::fsync(out.fd) != 0) {
    const int error_number = errno;
    ::unlink(to.c_str());
    return std::unexpected(failure("Cannot write ", to, error_number));
  }
  return {};
}

std::expected<void, std::string> write_info(int fd, const std::filesystem::path& info, const std::string& original) {
  const std::string text = "[Trash Info]\nPath=" + escape_path(original) + "\nDeletionDate=" + deletion_date() + "\n";
  if (!write_all(fd, text.data(), text.size()) || ::fsync(fd) != 0)
    return std::unexpected(failure("Cannot write ", info, errno));
  return {};
}

}  // namespace

Trash Trash::for_current_user() {
  auto home = home_trash_directory();
  return Trash(home ? *home : std::filesystem::path(), ::getuid());
}

std::expected<std::filesystem::path, std::string> Trash::folder_for(const std::filesystem::path& path, dev_t device,
                                                                    std::filesystem::path& top) const {
  if (!home_trash_.empty() && device_of_nearest(home_trash_) == device) {
    std::error_code error;
    std::filesystem::create_directories(home_trash_.parent_path(), error);
    if (error)
      return std::unexpected("Cannot create " + path_for_display(home_trash_.parent_path().native()) + ": " +
                             error.message());
    if (auto made = own_folder(home_trash_, uid_); !made) return std::unexpected(made.error());
    top.clear();  // the home Trash names originals by their absolute path
    return home_trash_;
  }
  top = mount_top(path.parent_path(), device);
  // An administrator's shared $top/.Trash (sticky, not a link) holds a folder per user.
  struct stat shared {};
  if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    const std::filesystem::path mine = top / ".Trash" / std::to_string(uid_);
    if (own_folder(mine, uid_)) return mine;
  }
  const std::filesystem::path mine = top / (".Trash-" + std::to_string(uid_));
  if (auto made = own_folder(mine, uid_); !made) return std::unexpected(made.error());
  return mine;
}

std::expected<TrashEntry, std::string> Trash::keep(const std::filesystem::path& relative_path) const {
  std::error_code ignored;  // a relative path stays relative only when the working folder is gone
  const std::filesystem::path path = std::filesystem::absolute(relative_path, ignored).lexically_normal();
  auto fail = [](const std::string& reason) -> std::expected<TrashEntry, std::string> {
    return std::unexpected("Cannot put the original in the Trash: " + reason);
  };
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return fail(failure("Cannot read ", path, errno));
  std::filesystem::path top;
  auto folder = folder_for(path, file.st_dev, top);
  if (!folder) return fail(folder.error());
  const std::filesystem::path files = *folder / "files", infos = *folder / "info";
  for (const auto& sub : {files, infos})
    if (auto made = own_folder(sub, uid_); !made) return fail(made.error());

  const std::string original = top.empty() ? path.native() : path.lexically_relative(top).native();
  const std::string stem = path.stem().native(), extension = path.extension().native();
  for (int number = 1; number <= kMostNumberedNames; ++number) {
    const std::string name = name_in_trash(stem, extension, number);
    const TrashEntry entry{files / name, infos / (name + std::string(kInfoExtension))};
    // The info file claims the name first: a Trash entry never lacks where it came from.
    Descriptor info{::open(entry.info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (info.fd < 0 && errno == EEXIST) continue;
    if (info.fd < 0) return fail(failure("Cannot create ", entry.info, errno));
    if (auto written = write_info(info.fd, entry.info, original); !written) {
      ::unlink(entry.info.c_str());
      return fail(written.error());
    }
    if (::link(path.c_str(), entry.file.c_str()) != 0) {
      const int error_number = errno;
      if (error_number == EEXIST) {  // a file left without its info entry
        ::unlink(entry.info.c_str());
        continue;
      }
      auto copied =
          error_number == EPERM || error_number == EMLINK || error_number == EOPNOTSUPP
              ? copy_synced(path, entry.file)
              : std::expected<void, std::string>(std::unexpected(failure("Cannot link ", entry.file, error_number)));
      if (!copied) {
        ::unlink(entry.info.c_str());
        return fail(copied.error());
      }
    }
    sync_folder(infos);
    sync_folder(files);
    return entry;
  }
  return fail("too many files named " + path_for_display(path.filename().native()));
}

void Trash::discard(const TrashEntry& entry) {
  ::unlink(entry.file.c_str());
  ::unlink(entry.info.c_str());
}

}  // namespace quenbly
