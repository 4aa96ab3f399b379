// Undoing a journaled run: originals back from the Trash, outputs the run created removed, but
// only where the file on disk is still the one the run wrote. Each file is put back by one
// rename, so an undo that is interrupted can simply be run again.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json_fields.hpp"
#include "jobs/run_journal.hpp"

namespace quenbly::jobs {

struct UndoOutcome {
  std::string job_id;
  std::size_t restored = 0;  // originals put back
  std::size_t removed = 0;   // outputs removed
  // Files left as they are, with the reason (changed since the run, original deleted, ...).
  std::vector<std::pair<std::filesystem::path, std::string>> left;

  OrderedJson to_json() const;
};

// Undoes the newest run of the folder's journals that is not undone yet. Fails only when there
// is no such run.
std::expected<UndoOutcome, std::string> undo_last_run(const std::filesystem::path& journal_folder);

// Undoes one run; entries already undone (by an undo that was interrupted) are passed over.
UndoOutcome undo_run(const RunRecord& run);

}  // namespace quenbly::jobs
