/*
 * Holds what a folder has seen twice: in a map keyed by name, and on disk as one JSON object per
 * line. open() fills the map from the file, contains() asks the map alone, remember() adds to
 * both, and drop_entries_of_gone_files() compares the map with the folder and rewrites the file
 * from what is left. Nothing here locks, so calls on one journal must not overlap.
 */
#include "jobs/watch_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "core/file_io.hpp"
#include "core/json_fields.hpp"
#include "core/path_text.hpp"

namespace quenbly::jobs {
namespace {

namespace fs = std::filesystem;

// dump() without an indent stays on one line and escapes a newline inside a name, so open() can
// read entry by entry with getline.
std::string journal_line(const std::string& name, const FileIdentity& identity) {
  const Json entry = {
      {"name", path_to_json_text(name)}, {"size", identity.size}, {"modified_ns", identity.modified_ns}};
  return entry.dump() + '\n';
}

std::string failure(const char* action, const fs::path& file, int error_number) {
  return std::string(action) + path_for_display(file.native()) + ": " + os_error_text(error_number);
}

}  // namespace

std::optional<FileIdentity> identify_file(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Whole nanoseconds since the epoch: 2 s and 5 ns become 2000000005.
  return FileIdentity{static_cast<std::uint64_t>(status.st_size),
                      std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::expected<WatchJournal, std::string> WatchJournal::open(fs::path file) {
  WatchJournal journal(std::move(file));
  std::ifstream in(journal.file_, std::ios::binary);
  if (!in) {
    // Only a missing file means a first watch; any other error is reported, so a journal full of
    // entries is not taken for a new one.
    if (errno != ENOENT) return std::unexpected(failure("Cannot read ", journal.file_, errno));
    journal.is_new_ = true;
    return journal;
  }
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a broken line parses to a discarded value, which is_object() rejects.
    const Json entry = Json::parse(line, nullptr, false);
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("size") ||
        !entry["size"].is_number_unsigned() || !entry.contains("modified_ns") ||
        !entry["modified_ns"].is_number_integer())
      continue;
    // Lines are in order of appending, so the last one for a name wins.
    journal.seen_[path_from_json_text(entry["name"].get<std::string>())] =
        FileIdentity{entry["size"].get<std::uint64_t>(), entry["modified_ns"].get<std::int64_t>()};
  }
  return journal;
}

bool WatchJournal::contains(const std::string& name, const FileIdentity& identity) const {
  const auto found = seen_.find(name);
  return found != seen_.end() && found->second == identity;
}

std::expected<void, std::string> WatchJournal::remember(
    const std::vector<std::pair<std::string, FileIdentity>>& files) {
  if (files.empty()) return {};
  std::string text;
  for (const auto& [name, identity] : files) {
    // The map changes before the file does and keeps the entry even if the append fails.
    seen_[name] = identity;
    text += journal_line(name, identity);
  }
  std::error_code ignored;
  fs::create_directories(file_.parent_path(), ignored);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(failure("Cannot write ", file_, errno));
  std::size_t written = 0;
  while (written < text.size()) {
    // write() may take only part of the text; the loop goes on from there.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(failure("Cannot write ", file_, error));
    }
    written += static_cast<std::size_t>(n);
  }
  const bool synced = ::fdatasync(fd) == 0;
  // Saved first, because close() may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!synced) return std::unexpected(failure("Cannot write ", file_, error));
  is_new_ = false;
  return {};
}

std::expected<void, std::string> WatchJournal::drop_entries_of_gone_files(const fs::path& folder) {
  std::string text;
  for (auto it = seen_.begin(); it != seen_.end();) {
    // A missing file gives nullopt, which equals no identity, so it is dropped like a changed one.
    if (identify_file(folder / it->first) == it->second) {
      text += journal_line(it->first, it->second);
      ++it;
    } else {
      it = seen_.erase(it);
    }
  }
  std::error_code ignored;
  fs::create_directories(file_.parent_path(), ignored);
  // Written even when no entry is left: the empty file still keeps the next open() from reporting
  // a new journal.
  auto written =
      write_file_atomically(file_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) return std::unexpected(written.error());
  is_new_ = false;
  return {};
}

fs::path watch_journal_path(const fs::path& state_folder, const fs::path& watched_folder) {
  // FNV-1a: stable across builds and runs, unlike std::hash.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Hashes the path as spelled: "/a" and "/a/" get different journals.
  for (const unsigned char byte : watched_folder.native()) hash = (hash ^ byte) * 0x100000001b3ull;
  char name[40];
  std::snprintf(name, sizeof name, "folder-%016llx.jsonl", static_cast<unsigned long long>(hash));
  return state_folder / name;
}

}  // namespace quenbly::jobs
