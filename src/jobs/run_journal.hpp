// The journal of a run that wrote files: every output written (path, size, content hash) and
// where its original went, kept in the state folder so a later process can undo the run. The
// last few runs are kept; older journals are removed (their originals stay in the Trash).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json_fields.hpp"
#include "core/trash.hpp"

namespace quenbly::jobs {

// Journals kept; a new run's journal pushes the oldest out.
inline constexpr std::size_t kKeptRunJournals = 10;

// One output of a run.
struct JournalEntry {
  std::filesystem::path output;
  std::uint64_t size = 0;
  std::string sha256;                 // of the output's bytes, lower-case hex
  std::filesystem::path source;       // the file it was made from
  bool created = false;               // no file had the output's name before the run
  bool replaced_source = false;       // an overwrite: the source is gone (to the Trash when `trashed`)
  std::optional<TrashEntry> trashed;  // where the replaced original went
  std::uint64_t trashed_inode = 0;    // the original's inode in the Trash, to know it once restored

  OrderedJson to_json() const;
  static std::expected<JournalEntry, std::string> from_json(const Json& value);
};

// A run as its journal tells it.
struct RunRecord {
  std::filesystem::path journal;
  std::string job_id;
  std::int64_t started_ms = 0;
  std::vector<JournalEntry> entries;
  bool undone = false;
};

// $XDG_STATE_HOME/app.quenbly.desktop/runs.
std::expected<std::filesystem::path, std::string> run_journal_folder();

// Appends a run's entries as its images finish (from any of its threads); the file is made with
// the first entry, so a run that wrote nothing leaves no journal. Each entry is one line written
// at once, so a killed run leaves every entry it finished readable.
class RunJournal {
 public:
  RunJournal(std::filesystem::path folder, std::string job_id)
      : folder_(std::move(folder)), job_id_(std::move(job_id)) {}
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Failing to journal never fails the image: the run still did what it was asked.
  void record(const JournalEntry& entry);

 private:
  std::filesystem::path folder_;
  std::string job_id_;
  std::mutex mutex_;
  int fd_ = -1;
  bool failed_ = false;
};

// The hex SHA-256 of some bytes.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The runs in the folder, newest first; unreadable journals are skipped.
std::vector<RunRecord> list_runs(const std::filesystem::path& folder);

// Marks the journal's run undone.
void mark_run_undone(const std::filesystem::path& journal);

}  // namespace quenbly::jobs
