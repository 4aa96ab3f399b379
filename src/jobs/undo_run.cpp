/*
 * Takes back a recorded run entry by entry, comparing what lies on disk with what the journal
 * says. For each entry it checks whether the output exists and still matches its recorded size and
 * hash, then moves the original out of the Trash, deletes the output, or records why the file was
 * left. Counts and reasons gather in one UndoOutcome shared by the run's entries. The journal is
 * marked undone after the last entry, so a run whose undo was cut short is found again.
 */
#include "jobs/undo_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "core/file_io.hpp"
#include "core/path_text.hpp"

namespace quenbly::jobs {
namespace {

// lstat looks at a link itself, not its target, so a dangling link still counts as present. Any
// lstat failure reads as absent.
std::optional<std::uint64_t> inode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

// Still the file the run wrote: same size, same content.
bool holds_output(const JournalEntry& entry) {
  struct stat info {};
  if (::lstat(entry.output.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != entry.size)
    return false;
  // Reading and hashing the whole file comes last, once the cheap type and size checks have
  // passed.
  auto bytes = read_file_bytes(entry.output);
  return bytes && sha256_hex(*bytes) == entry.sha256;
}

class EntryUndo {
 public:
  EntryUndo(const JournalEntry& entry, UndoOutcome& outcome) : entry_(entry), outcome_(outcome) {}

  void run() {
    // Both facts are established before anything is moved or deleted, as the rename may replace
    // the output.
    const bool output_there = inode_of(entry_.output).has_value();
    const bool output_ours = output_there && holds_output(entry_);
    // A trashed original is handled first, even when the output is missing, because it can still
    // be put back.
    if (entry_.trashed) return put_original_back(output_there, output_ours);
    if (entry_.replaced_source) return leave(entry_.output, "its original was deleted, not put in the Trash");
    if (!output_there) return;  // removed already
    if (!output_ours) return leave(entry_.output, "changed since the run");
    if (!entry_.created) return leave(entry_.output, "it replaced an earlier file that was not kept");
    remove_output();
  }

 private:
  void put_original_back(bool output_there, bool output_ours) {
    const TrashEntry& trashed = *entry_.trashed;
    // A rename within a file system keeps the inode, so finding the recorded one at the source
    // path shows that the original is already back. What remains is to remove the output and the
    // Trash info file; this does not count as restored again.
    if (!inode_of(trashed.file)) {
      // Put back by an undo that was interrupted, or taken out of the Trash by the user.
      if (inode_of(entry_.source) != entry_.trashed_inode)
        return leave(entry_.source, "its original is no longer in the Trash");
      if (entry_.output != entry_.source && output_ours) remove_output();
      ::unlink(trashed.info.c_str());
      return;
    }
    // Checked before the rename, which would overwrite a changed output when it shares the
    // original's name.
    if (output_there && !output_ours)
      return leave(entry_.output, "changed since the run; its original stays in the Trash");
    // One rename puts the original back: over the output when it kept the name, else only
    // where nothing has taken the name since.
    const bool same_name = entry_.output == entry_.source;
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST if the name is taken, leaving no gap
    // between a check and the move.
    const int renamed =
        same_name ? ::rename(trashed.file.c_str(), entry_.source.c_str())
                  : ::renameat2(AT_FDCWD, trashed.file.c_str(), AT_FDCWD, entry_.source.c_str(), RENAME_NOREPLACE);
    if (renamed != 0)
      return leave(entry_.source, errno == EEXIST ? "another file has its name now; its original stays in the Trash"
                                                  : "cannot put its original back: " + os_error_text(errno));
    ::unlink(trashed.info.c_str());
    ++outcome_.restored;
    // The output goes only after the original is back, so an interruption between the two leaves
    // both files. With the same name, the rename has already replaced it.
    if (!same_name && output_ours) remove_output();
  }

  void remove_output() {
    if (::unlink(entry_.output.c_str()) == 0)
      ++outcome_.removed;
    else
      leave(entry_.output, "cannot remove it: " + os_error_text(errno));
  }

  void leave(const std::filesystem::path& path, std::string reason) {
    outcome_.left.emplace_back(path, std::move(reason));
  }

  const JournalEntry& entry_;
  UndoOutcome& outcome_;
};

}  // namespace

OrderedJson UndoOutcome::to_json() const {
  OrderedJson out;
  out["run"] = job_id;
  out["restored"] = restored;
  out["removed"] = removed;
  out["left"] = OrderedJson::array();
  for (const auto& [path, reason] : left)
    out["left"].push_back(OrderedJson{{"path", path_to_json_text(path.native())}, {"reason", reason}});
  return out;
}

UndoOutcome undo_run(const RunRecord& run) {
  UndoOutcome outcome{run.job_id, 0, 0, {}};
  // Newest first: a name written twice in one run is taken back in the order it was given.
  for (auto entry = run.entries.rbegin(); entry != run.entries.rend(); ++entry) EntryUndo(*entry, outcome).run();
  // Done even when some entries were left as they are, so the next undo_last_run moves on to
  // another run instead of retrying them.
  mark_run_undone(run.journal);
  return outcome;
}

std::expected<UndoOutcome, std::string> undo_last_run(const std::filesystem::path& journal_folder) {
  // Relies on list_runs giving the newest run first, since the first one not undone is taken.
  for (const RunRecord& run : list_runs(journal_folder))
    if (!run.undone) return undo_run(run);
  return std::unexpected(std::string("There is no run to undo"));
}

}  // namespace quenbly::jobs
