#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobs/output_files.hpp"
#include "jobs/run_journal.hpp"
#include "jobs/undo_run.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

const std::vector<std::uint8_t> kOriginal{1, 2, 3}, kOutput{4, 5};

// An overwrite of x.png as x.webp, journaled as a run does it.
JournalEntry overwrite_as_webp(const TempDir& dir, const Trash& trash) {
  write_bytes(dir / "photos/x.png", kOriginal);
  auto replaced = replace_source(dir / "photos/x.png", dir / "photos/x.webp", kOutput, &trash, std::nullopt);
  EXPECT_TRUE(replaced) << replaced.error();
  struct stat kept {};
  ::lstat(replaced->original->file.c_str(), &kept);
  return {replaced->output,   kOutput.size(), sha256_hex(kOutput), dir / "photos/x.png", true, true,
          replaced->original, kept.st_ino};
}

// An undo stopped at any point is finished by the next: each state it can leave behind.
TEST(UndoRunTest, AnInterruptedUndoIsFinishedByTheNext) {
  const struct {
    const char* message;
    bool original_back, output_removed, info_removed;
  } stops[] = {
      {"before anything", false, false, false},
      {"after the original came back", true, false, false},
      {"after the output went", true, true, false},
      {"after everything", true, true, true},
  };
  for (const auto& stop : stops) {
    TempDir dir;
    const Trash trash(dir / "Trash", ::getuid());
    RunJournal journal(dir / "runs", "job");
    const JournalEntry entry = overwrite_as_webp(dir, trash);
    journal.record(entry);
    if (stop.original_back) std::filesystem::rename(entry.trashed->file, entry.source);
    if (stop.output_removed) std::filesystem::remove(entry.output);
    if (stop.info_removed) std::filesystem::remove(entry.trashed->info);

    auto runs = list_runs(dir / "runs");
    ASSERT_EQ(runs.size(), 1u);
    const UndoOutcome outcome = undo_run(runs[0]);
    EXPECT_TRUE(outcome.left.empty()) << stop.message << ": " << outcome.left[0].second;
    EXPECT_EQ(read_bytes(entry.source), kOriginal) << stop.message;
    EXPECT_FALSE(std::filesystem::exists(entry.output)) << stop.message;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "Trash/files")) << stop.message;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "Trash/info")) << stop.message;
    EXPECT_TRUE(list_runs(dir / "runs")[0].undone) << stop.message;
  }
}

// The original taken out of the Trash by the user, or a new file under its name: the output
// stays, and so does whatever holds the name.
TEST(UndoRunTest, AnOriginalThatCannotComeBackLeavesTheOutput) {
  TempDir dir;
  const Trash trash(dir / "Trash", ::getuid());
  const JournalEntry emptied = overwrite_as_webp(dir, trash);
  std::filesystem::remove(emptied.trashed->file);
  RunRecord run{dir / "journal.jsonl", "job", 0, {emptied}, false};
  UndoOutcome outcome = undo_run(run);
  ASSERT_EQ(outcome.left.size(), 1u);
  EXPECT_EQ(outcome.left[0].second, "its original is no longer in the Trash");
  EXPECT_EQ(read_bytes(emptied.output), kOutput);

  TempDir other;
  const JournalEntry taken = overwrite_as_webp(other, Trash(other / "Trash", ::getuid()));
  write_bytes(taken.source, {9});
  outcome = undo_run({other / "journal.jsonl", "job", 0, {taken}, false});
  ASSERT_EQ(outcome.left.size(), 1u);
  EXPECT_EQ(outcome.left[0].second, "another file has its name now; its original stays in the Trash");
  EXPECT_EQ(read_bytes(taken.source), std::vector<std::uint8_t>{9});
  EXPECT_EQ(read_bytes(taken.output), kOutput);
  EXPECT_EQ(read_bytes(taken.trashed->file), kOriginal);
}

// Only the newest journals are kept; a run that wrote nothing leaves none.
TEST(UndoRunTest, OnlyTheLastRunsAreKept) {
  TempDir dir;
  { RunJournal nothing_written(dir / "runs", "empty"); }
  EXPECT_FALSE(std::filesystem::exists(dir / "runs"));
  for (std::size_t run = 0; run < kKeptRunJournals + 3; ++run) {
    RunJournal journal(dir / "runs", "run-" + std::to_string(run));
    journal.record({dir / "out.jpg", 1, "00", dir / "in.jpg", true, false, std::nullopt, 0});
    ::usleep(2000);  // journals are named by their start time in milliseconds
  }
  const auto runs = list_runs(dir / "runs");
  ASSERT_EQ(runs.size(), kKeptRunJournals);
  EXPECT_EQ(runs.front().job_id, "run-" + std::to_string(kKeptRunJournals + 2));
  EXPECT_EQ(runs.back().job_id, "run-3");
  EXPECT_EQ(runs.front().entries.size(), 1u);
}

}  // namespace
}  // namespace quenbly::jobs
