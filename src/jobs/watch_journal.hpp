// What a watched folder has already seen: the files run through its workflow and the outputs
// written into it, each by name, size and modification time. Kept in the state folder, so that
// no file is run twice, also across restarts, and our own outputs never come back as new work.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenbly::jobs {

// A file as the journal knows it: a file written anew under the same name gets another one.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of a regular file (a symbolic link is followed); nullopt for anything else.
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

class WatchJournal {
 public:
  // Reads the journal file; a missing one gives an empty journal that says it is new. A line
  // that cannot be read (cut short when the process was killed mid-append) is skipped.
  static std::expected<WatchJournal, std::string> open(std::filesystem::path file);

  // The journal file did not exist: the folder is watched for the first time.
  bool is_new() const { return is_new_; }

  bool contains(const std::string& name, const FileIdentity& identity) const;

  // Records the files (names within the folder) and appends them to the file, flushed to disk
  // before it returns, so a crash right after a batch still knows the batch ran.
  std::expected<void, std::string> remember(const std::vector<std::pair<std::string, FileIdentity>>& files);

  // Rewrites the file with only the entries whose file is still in `folder` unchanged, so the
  // journal stays as large as the folder and not as its whole history.
  std::expected<void, std::string> drop_entries_of_gone_files(const std::filesystem::path& folder);

 private:
  explicit WatchJournal(std::filesystem::path file) : file_(std::move(file)) {}

  std::filesystem::path file_;
  std::unordered_map<std::string, FileIdentity> seen_;
  bool is_new_ = false;
};

// Where the journal of a watched folder lives: a file in `state_folder` named after a hash of
// the folder's path.
std::filesystem::path watch_journal_path(const std::filesystem::path& state_folder,
                                         const std::filesystem::path& watched_folder);

}  // namespace quenbly::jobs
