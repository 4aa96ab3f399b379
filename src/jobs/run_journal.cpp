/*
 * Keeps the line-based JSON log that tells what a run wrote. The first RunJournal::record call
 * makes the file with a header line and prunes old journals, then appends its entry; later calls
 * only append. list_runs reads the files back through read_run, which turns lines into entries
 * with JournalEntry::from_json. mark_run_undone appends one more line, which read_run takes as the
 * undone flag, so no line is ever rewritten.
 */
#include "jobs/run_journal.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "core/app_paths.hpp"
#include "core/ids.hpp"

namespace quenbly::jobs {
namespace {

constexpr std::string_view kJournalExtension = ".jsonl";

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  // O_APPEND and a single write: lines of the run's threads never interleave.
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Journal names start with the run's start time, zero-padded, so names sort as runs do.
std::vector<std::filesystem::path> journals_newest_first(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> journals;
  // The error_code overloads do not throw: a folder that cannot be opened gives an empty list, and
  // an error midway ends the listing with what was found.
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == kJournalExtension) journals.push_back(it->path());
  std::sort(journals.begin(), journals.end(), std::greater<>());
  return journals;
}

std::optional<RunRecord> read_run(const std::filesystem::path& journal) {
  std::ifstream in(journal);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // With exceptions off, a broken line parses to a discarded value, which is no object, so a
  // journal without a readable header is skipped whole.
  const Json header = Json::parse(line, nullptr, false);
  if (!header.is_object() || !header.contains("run") || !header["run"].is_string() || !header.contains("started_ms") ||
      !header["started_ms"].is_number_integer())
    return std::nullopt;
  RunRecord run{journal, header["run"].get<std::string>(), header["started_ms"].get<std::int64_t>(), {}, false};
  while (std::getline(in, line)) {
    const Json value = Json::parse(line, nullptr, false);
    if (!value.is_object()) continue;  // a line cut short by a kill
    // The mark is a line of its own, so it counts wherever it stands, and entries after it are
    // still read.
    if (value.contains("undone_ms")) {
      run.undone = true;
    } else if (auto entry = JournalEntry::from_json(value)) {
      run.entries.push_back(std::move(*entry));
    }
  }
  return run;
}

}  // namespace

OrderedJson JournalEntry::to_json() const {
  OrderedJson out;
  out["output"] = path_to_json_text(output.native());
  out["size"] = size;
  out["sha256"] = sha256;
  out["source"] = path_to_json_text(source.native());
  out["created"] = created;
  out["replaced_source"] = replaced_source;
  // Both trash paths are null together when nothing was trashed, and from_json needs both before
  // it sets trashed.
  out["trash_file"] = trashed ? OrderedJson(path_to_json_text(trashed->file.native())) : OrderedJson(nullptr);
  out["trash_info"] = trashed ? OrderedJson(path_to_json_text(trashed->info.native())) : OrderedJson(nullptr);
  out["trash_inode"] = trashed_inode;
  return out;
}

std::expected<JournalEntry, std::string> JournalEntry::from_json(const Json& value) {
  JournalEntry entry;
  std::string output, source;
  std::optional<std::string> trash_file, trash_info;
  auto read = FieldReader(value)
                  .path("output", output)
                  .required("size", entry.size)
                  .required("sha256", entry.sha256)
                  .path("source", source)
                  .required("created", entry.created)
                  .required("replaced_source", entry.replaced_source)
                  .nullable_path("trash_file", trash_file)
                  .nullable_path("trash_info", trash_info)
                  .required("trash_inode", entry.trashed_inode)
                  .finish(0);
  if (!read) return std::unexpected(read.error());
  entry.output = output;
  entry.source = source;
  if (trash_file && trash_info) entry.trashed = TrashEntry{*trash_file, *trash_info};
  return entry;
}

std::expected<std::filesystem::path, std::string> run_journal_folder() {
  auto state = state_directory();
  if (!state) return std::unexpected(state.error());
  return *state / "runs";
}

RunJournal::~RunJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void RunJournal::record(const JournalEntry& entry) {
  std::lock_guard lock(mutex_);
  // One failure to make the file or its header stops journaling for this object, so entries never
  // follow a missing header.
  if (failed_) return;
  if (fd_ < 0) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const std::int64_t started = now_ms();
    char stamp[32];
    // Fifteen digits make text order match time order, which journals_newest_first relies on:
    // 1700000000000 becomes 001700000000000.
    std::snprintf(stamp, sizeof stamp, "%015lld", static_cast<long long>(started));
    const auto path = folder_ / (stamp + ("-" + random_uuid_v4().substr(0, 8)) + std::string(kJournalExtension));
    // O_EXCL makes the open fail on a name already there, so two runs never share a file; mode
    // 0600 keeps it to its owner.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    OrderedJson header;
    header["run"] = job_id_;
    header["started_ms"] = started;
    if (fd_ < 0 || !write_line(fd_, dump_json(header))) {
      failed_ = true;
      return;
    }
    const auto journals = journals_newest_first(folder_);
    // The new file is on disk by now and counts among the kept: with eleven journals, only index
    // 10, the last in the order, is removed.
    for (std::size_t i = kKeptRunJournals; i < journals.size(); ++i) std::filesystem::remove(journals[i], error);
  }
  write_line(fd_, dump_json(entry.to_json()));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  // GLib hands over a string the caller owns, so it is copied and then released with g_free.
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.data(), bytes.size());
  std::string text(hex);
  g_free(hex);
  return text;
}

std::vector<RunRecord> list_runs(const std::filesystem::path& folder) {
  std::vector<RunRecord> runs;
  for (const auto& journal : journals_newest_first(folder))
    if (auto run = read_run(journal)) runs.push_back(std::move(*run));
  return runs;
}

void mark_run_undone(const std::filesystem::path& journal) {
  // Without O_CREAT, a journal removed meanwhile is not brought back as a file with no header.
  const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  write_line(fd, dump_json(OrderedJson{{"undone_ms", now_ms()}}));
  ::close(fd);
}

}  // namespace quenbly::jobs
