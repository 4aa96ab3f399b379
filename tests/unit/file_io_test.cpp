#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "core/file_io.hpp"
#include "test_support.hpp"

namespace quenbly {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (is_replacement_temporary_name(entry.path().filename().native())) names.push_back(entry.path().filename());
  return names;
}

// A writer killed half-way (here by the file-size limit's signal) leaves its temporary file and
// the old content; nothing holds the file any more, so the cleanup takes it.
TEST(WriteFileAtomicallyTest, WhatAKilledWriterLeavesIsRemovedLater) {
  TempDir dir;
  write_bytes(dir / "photo.jpg", {1, 2, 3});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)write_file_atomically(dir / "photo.jpg", std::vector<std::uint8_t>(1 << 20, 7));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  ASSERT_EQ(temporaries_in(dir.path()).size(), 1u);
  EXPECT_TRUE(temporaries_in(dir.path())[0].starts_with(".quenbly-"));
  EXPECT_EQ(read_bytes(dir / "photo.jpg"), (std::vector<std::uint8_t>{1, 2, 3}));

  EXPECT_EQ(remove_abandoned_temporaries(dir.path()), 1u);
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

// A cleanup running all the while never takes the temporary file of a write under way.
TEST(WriteFileAtomicallyTest, ACleanupNeverTakesTheFileOfAWriteUnderWay) {
  TempDir dir;
  std::atomic<bool> writing{true};
  std::thread cleaner([&] {
    while (writing) remove_abandoned_temporaries(dir.path());
  });
  const std::vector<std::uint8_t> bytes(64 << 10, 9);
  for (int i = 0; i < 40; ++i) {
    if (auto written = write_file_atomically(dir / "out.png", bytes); !written) {
      ADD_FAILURE() << "write " << i << ": " << written.error();
      break;
    }
  }
  writing = false;
  cleaner.join();
  EXPECT_EQ(read_bytes(dir / "out.png"), bytes);
}

// The temporary name must fit wherever the target's does: a name of 255 bytes is replaced too.
TEST(WriteFileAtomicallyTest, ReplacesFilesWhoseNamesAreAtTheLengthLimit) {
  TempDir dir;
  for (const std::size_t length : {200u, 240u, 251u}) {
    const std::filesystem::path target = dir / (std::string(length, 'n') + ".jpg");
    write_bytes(target, {1, 2, 3});
    auto written = write_file_atomically(target, std::vector<std::uint8_t>{4, 5});
    ASSERT_TRUE(written) << length << ": " << written.error();
    EXPECT_EQ(read_bytes(target), (std::vector<std::uint8_t>{4, 5}));
  }
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

}  // namespace
}  // namespace quenbly
