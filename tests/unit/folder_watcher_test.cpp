// The folder watcher in process: when a file counts as finished, which names are work, what the
// journal remembers. The command-line tests (watch_command_test.cpp) cover the whole tool.
#include "jobs/folder_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.hpp"

namespace quenbly {
namespace {

using namespace std::chrono_literals;
using jobs::FolderWatcher;
using quenbly::testing::make_jpeg;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

constexpr auto kSettle = 60ms;

class FolderWatcherTest : public ::testing::Test {
 protected:
  std::unique_ptr<FolderWatcher> start() {
    auto watcher = FolderWatcher::start({folder_.path()}, state_.path(), kSettle);
    EXPECT_TRUE(watcher) << watcher.error();
    return watcher ? std::move(*watcher) : nullptr;
  }

  // Runs the owner's loop for `duration`: waits for events and checks, collecting what is
  // ready (each batch recorded as done, as a real owner does).
  static std::vector<std::filesystem::path> pump(FolderWatcher& watcher, std::chrono::milliseconds duration) {
    std::vector<std::filesystem::path> taken;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      pollfd wait{watcher.descriptor(), POLLIN, 0};
      const auto next = watcher.time_to_next_check().value_or(20ms);
      ::poll(&wait, 1, static_cast<int>(std::min<std::chrono::milliseconds>(next, 20ms).count()));
      watcher.read_events();
      std::vector<std::filesystem::path> batch;
      for (const auto& file : watcher.take_ready()) batch.push_back(file.path);
      EXPECT_TRUE(watcher.record_done(batch));
      taken.insert(taken.end(), batch.begin(), batch.end());
    }
    return taken;
  }

  TempDir folder_, state_;
  const std::vector<std::uint8_t> jpeg_ = make_jpeg(64, 48, 90, true);
};

TEST(WatchableNames, OnlyVisibleImagesAreWork) {
  const std::pair<const char*, bool> cases[] = {
      {"Screenshot from 2026-12-18 10-00-00.png", true},
      {"photo.JPG", true},
      {"photo.webp", true},
      {".quenbly-Ab12Cd", false},            // our own temporary while replacing a file
      {".photo.jpg.quenbly-Ab12Cd", false},  // the same, as earlier versions named it
      {".hidden.png", false},
      {"download.jpg.part", false},  // a browser's partial download
      {"download.jpg.crdownload", false},
      {"notes.txt", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(jobs::is_watchable_name(name), expected) << name;
}

// A writer that keeps its file open and pauses between pieces for much longer than the settle
// time: the file is taken once, after it was closed, with every byte.
TEST_F(FolderWatcherTest, ASlowWriterIsTakenOnceWhenItCloses) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  const auto path = folder_ / "slow.jpg";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::size_t half = jpeg_.size() / 2;
  ASSERT_EQ(::write(fd, jpeg_.data(), half), static_cast<ssize_t>(half));
  EXPECT_TRUE(pump(*watcher, kSettle * 5).empty()) << "taken while its writer still had it open";
  ASSERT_EQ(::write(fd, jpeg_.data() + half, jpeg_.size() - half), static_cast<ssize_t>(jpeg_.size() - half));
  EXPECT_TRUE(pump(*watcher, kSettle * 3).empty());
  ::close(fd);
  const auto taken = pump(*watcher, kSettle * 5);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(taken[0]), jpeg_.size());
}

// Arrivals in all the ways files land: copied, moved in after a download under a hidden or
// partial name, linked; and what is never work.
TEST_F(FolderWatcherTest, TakesFilesAsTheyLandAndNothingElse) {
  TempDir elsewhere;
  write_bytes(elsewhere / "moved.jpg", jpeg_);
  auto watcher = start();
  ASSERT_TRUE(watcher);
  write_bytes(folder_ / "copied.jpg", jpeg_);
  write_bytes(folder_ / "renamed.jpg.part", jpeg_);
  std::filesystem::rename(folder_ / "renamed.jpg.part", folder_ / "renamed.jpg");
  std::filesystem::rename(elsewhere / "moved.jpg", folder_ / "moved.jpg");
  write_bytes(folder_ / ".hidden.jpg", jpeg_);
  write_bytes(folder_ / "notes.txt", {'h', 'i'});
  write_bytes(folder_ / "empty.png", {});
  std::filesystem::create_directory(folder_ / "sub.jpg");
  write_bytes(folder_ / "sub/inner.jpg", jpeg_);  // sub-folders are not watched
  write_bytes(folder_ / "gone.jpg", jpeg_);
  std::filesystem::remove(folder_ / "gone.jpg");

  auto taken = pump(*watcher, kSettle * 6);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::filesystem::path>{folder_.path() / "copied.jpg", folder_.path() / "moved.jpg",
                                                       folder_.path() / "renamed.jpg"}));
}

// The journal: what was done is not done again, in this run or the next; a file written anew
// under a done name is new work; a folder watched the first time keeps what it held.
TEST_F(FolderWatcherTest, RemembersWhatWasDoneAcrossRestarts) {
  write_bytes(folder_ / "before.jpg", jpeg_);
  {
    auto watcher = start();
    ASSERT_TRUE(watcher);
    EXPECT_TRUE(pump(*watcher, kSettle * 3).empty()) << "what the folder held before it was watched";
    write_bytes(folder_ / "first.jpg", jpeg_);
    EXPECT_EQ(pump(*watcher, kSettle * 4), std::vector{folder_.path() / "first.jpg"});
    // A file written in the same instant as its record (an output) is never taken up again.
    write_bytes(folder_ / "output.webp", jpeg_);
    ASSERT_TRUE(watcher->record_done({folder_.path() / "output.webp"}));
    EXPECT_TRUE(pump(*watcher, kSettle * 4).empty());
  }
  write_bytes(folder_ / "while-stopped.jpg", jpeg_);
  std::this_thread::sleep_for(10ms);  // a later modification time than the first write
  write_bytes(folder_ / "first.jpg", make_jpeg(64, 48, 80, true, 7));
  auto watcher = start();
  ASSERT_TRUE(watcher);
  auto taken = pump(*watcher, kSettle * 4);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector{folder_.path() / "first.jpg", folder_.path() / "while-stopped.jpg"}));
}

TEST_F(FolderWatcherTest, SaysWhenAFolderGoesAway) {
  TempDir parent;
  std::filesystem::create_directory(parent / "watched");
  auto watcher = FolderWatcher::start({parent / "watched"}, state_.path(), kSettle);
  ASSERT_TRUE(watcher) << watcher.error();
  std::filesystem::remove(parent / "watched");
  pump(**watcher, kSettle);
  EXPECT_FALSE((*watcher)->watching());
  const auto problems = (*watcher)->take_problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with("Stopped watching ")) << problems[0];

  auto missing = FolderWatcher::start({parent / "none"}, state_.path(), kSettle);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Cannot watch ")) << missing.error();
}

}  // namespace
}  // namespace quenbly
