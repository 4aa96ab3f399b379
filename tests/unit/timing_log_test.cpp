/*
 * Exercises the timing log file and the builder that formats its lines. The log's place follows
 * XDG_STATE_HOME, so each file test points that variable into a temporary folder before appending,
 * then looks at the file through timing_log_path. TempDir is declared before ScopedEnv so that the
 * variable is restored before the folder is removed.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "jobs/timing_log.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

using quenbly::testing::read_lines;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

TEST(TimingLogTest, FirstAppendCreatesTheFolderAndTheFile) {
  TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", (dir / "fresh/state").string());
  ASSERT_EQ(timing_log_path(), dir / "fresh/state/app.quenbly.desktop/logs/timing.log");
  append_timing_log("[quenbly][timing] hello world");
  const auto lines = read_lines(*timing_log_path());
  ASSERT_EQ(lines.size(), 1u);
  // The whole line has to match: thirteen digits, a space, then the message unchanged.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{13} \[quenbly\]\[timing\] hello world)"))) << lines[0];
}

TEST(TimingLogTest, ParallelAppendsGiveWholeLines) {
  TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path().string());
  constexpr int kThreads = 6, kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread repeats its own letter 600 times, so text from two threads mixed in one line
      // can be recognised.
      for (int i = 0; i < kLines; ++i)
        append_timing_log("thread=" + std::to_string(t) + " line=" + std::to_string(i) + " " +
                          std::string(600, 'a' + t));
    });
  for (auto& thread : threads) thread.join();
  const auto lines = read_lines(*timing_log_path());
  ASSERT_EQ(lines.size(), std::size_t(kThreads * kLines));
  std::set<std::string> seen;
  // The back-reference asks for 599 more of the letter just captured, 600 in all.
  const std::regex whole(R"(\d{13} thread=(\d) line=(\d+) ([a-z])\3{599})");
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 80);
    seen.insert(match[1].str() + ":" + match[2].str());
  }
  // With 6 * 150 = 900 lines and as many distinct thread and line pairs, none was written twice in
  // place of another.
  EXPECT_EQ(seen.size(), lines.size());
}

TEST(TimingLogTest, AnUnusableFolderLosesTheLineQuietly) {
  TempDir dir;
  write_bytes(dir / "not-a-folder", {1});
  ScopedEnv state("XDG_STATE_HOME", (dir / "not-a-folder").string());
  // The state folder is a regular file, so nothing can be created below it; an exception escaping
  // from here would fail the test.
  append_timing_log("lost");
  EXPECT_FALSE(std::filesystem::exists(*timing_log_path()));
}

// Fields keep the order of the calls. Times get two decimals and ratios four, and line breaks in
// text become backslash escapes so that one record stays on one line; spaces are left alone.
TEST(TimingLineTest, FieldFormats) {
  EXPECT_EQ(TimingLine("[quenbly][timing] x")
                .text("job_id", "j 1")
                .integer("count", 3)
                .flag("overwrite", false)
                .milliseconds("elapsed_ms", 3)
                .milliseconds("decode_ms", 12.345678)
                .ratio("ratio", -0.5)
                .text("error", "two\nlines\r")
                .str(),
            "[quenbly][timing] x job_id=j 1 count=3 overwrite=false elapsed_ms=3.00 decode_ms=12.35 ratio=-0.5000 "
            "error=two\\nlines\\r");
}

}  // namespace
}  // namespace quenbly::jobs
