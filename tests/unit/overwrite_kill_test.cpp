// quenbly-cli killed with SIGKILL at random moments while it overwrites a folder of real photos
// with the Trash on: every source path must hold its original or a complete output, every
// original no longer at its path must be in the Trash with a valid info entry, and nothing else
// may be lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../support/skip_or_fail.hpp"
#include "compressor/decode/decode.hpp"
#include "core/file_io.hpp"
#include "scratch_mount.hpp"
#include "test_support.hpp"

namespace quenbly {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::read_lines;
using quenbly::testing::ScopedEnv;
using quenbly::testing::ScratchMount;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kCorpus = std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus";

std::map<std::string, Bytes> read_photos(const std::vector<std::string>& names) {
  std::map<std::string, Bytes> photos;
  for (const auto& name : names) {
    auto bytes = read_file_bytes(kCorpus / name);
    if (bytes) photos[std::filesystem::path(name).filename()] = std::move(*bytes);
  }
  return photos;
}

pid_t start_cli(const std::vector<std::string>& arguments) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(QUENBLY_CLI_PATH)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execv(QUENBLY_CLI_PATH, argv.data());
    ::_exit(127);
  }
  return pid;
}

// The info entry's original path, unescaped; relative ones are from the Trash's top folder.
std::filesystem::path original_of(const std::filesystem::path& info, const std::filesystem::path& top) {
  const auto lines = read_lines(info);
  if (lines.size() != 3 || lines[0] != "[Trash Info]" || !lines[1].starts_with("Path=") ||
      !lines[2].starts_with("DeletionDate="))
    return {};
  std::string path;
  const std::string escaped = lines[1].substr(5);
  for (std::size_t i = 0; i < escaped.size(); ++i)
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      path += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += escaped[i];
    }
  return path.starts_with('/') ? std::filesystem::path(path) : top / path;
}

struct KillRun {
  std::filesystem::path folder;  // the photos being overwritten
  std::filesystem::path trash;   // the Trash they go to
  std::filesystem::path top;     // the folder relative info paths start from
  std::string format;            // "original" (names stay) or "webp" (new names)
};

// Checks the folder and the Trash after a run that may have been killed anywhere.
void check_nothing_lost(const KillRun& run, const std::map<std::string, Bytes>& photos) {
  std::map<std::filesystem::path, std::vector<Bytes>> trashed;  // original path -> contents kept
  if (std::filesystem::exists(run.trash / "files"))
    for (const auto& file : std::filesystem::directory_iterator(run.trash / "files")) {
      const auto info = run.trash / "info" / (file.path().filename().string() + ".trashinfo");
      const auto original = original_of(info, run.top);
      ASSERT_FALSE(original.empty()) << "no valid info entry for " << file.path();
      trashed[original].push_back(read_bytes(file.path()));
    }
  std::set<std::string> expected;
  for (const auto& [name, bytes] : photos) {
    const auto source = run.folder / name;
    const auto output = run.format == "webp" ? std::filesystem::path(source).replace_extension("webp") : source;
    const bool in_trash = std::find(trashed[source].begin(), trashed[source].end(), bytes) != trashed[source].end();
    const bool source_is_original = std::filesystem::exists(source) && read_bytes(source) == bytes;
    expected.insert(name);
    if (run.format == "webp") expected.insert(output.filename());
    if (source_is_original) {
      // Not yet replaced; an output may already sit beside it, and then the original is in the Trash too.
      if (output != source && std::filesystem::exists(output)) {
        EXPECT_TRUE(compressor::decode_image(output)) << output;
        EXPECT_TRUE(in_trash) << source;
      }
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(output)) << "neither the original nor an output at " << source;
    EXPECT_TRUE(compressor::decode_image(output)) << "incomplete output " << output;
    EXPECT_TRUE(in_trash) << "the original of " << source << " is not in the Trash";
  }
  // A temporary file of the killed writer may remain (the next run removes it); nothing else.
  for (const auto& entry : std::filesystem::directory_iterator(run.folder)) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(expected.contains(name) || is_replacement_temporary_name(name)) << "unexpected " << name;
  }
}

void kill_at_random_moments(const KillRun& run, const std::map<std::string, Bytes>& photos, int kills) {
  std::mt19937 random(std::random_device{}());
  const std::vector<std::string> arguments = {"compress", "--overwrite", "--yes",     "--threads", "2",
                                              "--format", run.format,    "--quality", "60",        run.folder.string()};
  auto fill = [&] {
    std::filesystem::remove_all(run.folder);
    std::filesystem::remove_all(run.trash);
    for (const auto& [name, bytes] : photos) write_bytes(run.folder / name, bytes);
  };
  // An uninterrupted run sets the span the kills are spread over.
  fill();
  const auto started = Clock::now();
  int status = 0;
  const pid_t whole = start_cli(arguments);
  ASSERT_EQ(::waitpid(whole, &status, 0), whole);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  check_nothing_lost(run, photos);
  for (int kill = 0; kill < kills && !::testing::Test::HasFatalFailure(); ++kill) {
    fill();
    const pid_t pid = start_cli(arguments);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % span.count()));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("kill " + std::to_string(kill) + (WIFSIGNALED(status) ? " (killed)" : " (had finished)"));
    check_nothing_lost(run, photos);
  }
}

const std::vector<std::string> kJpegPhotos = {"exif-orientation/Landscape_1.jpg", "exif-orientation/Portrait_1.jpg",
                                              "jpeg/photo_2725x2225_noicc.jpg"};
const std::vector<std::string> kMixedPhotos = {"exif-orientation/Landscape_2.jpg", "kodak/kodim01.png",
                                               "kodak/kodim02.png", "kodak/kodim03.png"};

class OverwriteKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kCorpus / kJpegPhotos[0]))
      QUENBLY_SKIP_OR_FAIL("the shared corpus is not at " << kCorpus);
  }
  TempDir home_, state_;
  ScopedEnv data_home_{"XDG_DATA_HOME", home_.path().string()};
  ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
};

TEST_F(OverwriteKillTest, HomeTrash) {
  const TempDir work;
  for (const char* format : {"original", "webp"}) {
    SCOPED_TRACE(format);
    kill_at_random_moments({work / "photos", home_ / "Trash", {}, format},
                           read_photos(format == std::string("webp") ? kMixedPhotos : kJpegPhotos), 30);
  }
}

// A tmpfs of its own: the originals go to its top folder's Trash.
TEST_F(OverwriteKillTest, TrashOnATmpfsMount) {
  ScratchMount mount(64 << 20);
  QUENBLY_NEED_MOUNT(mount);
  const auto trash = mount / (".Trash-" + std::to_string(::getuid()));
  kill_at_random_moments({mount / "photos", trash, mount.path(), "webp"}, read_photos(kMixedPhotos), 15);
}

// Room for the photos and only some outputs: images fail for want of space, none is lost.
TEST_F(OverwriteKillTest, NearlyFullFileSystem) {
  const auto photos = read_photos(kJpegPhotos);
  std::size_t total = 0;
  for (const auto& [name, bytes] : photos) total += bytes.size();
  ScratchMount mount(total + (1 << 20));
  QUENBLY_NEED_MOUNT(mount);
  const auto trash = mount / (".Trash-" + std::to_string(::getuid()));
  kill_at_random_moments({mount / "photos", trash, mount.path(), "original"}, photos, 15);
}

}  // namespace
}  // namespace quenbly
