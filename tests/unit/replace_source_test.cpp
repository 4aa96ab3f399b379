#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobs/output_files.hpp"
#include "scratch_mount.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::read_lines;
using quenbly::testing::ScratchMount;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

const std::vector<std::uint8_t> kOriginal{1, 2, 3, 4}, kOutput{9, 8};

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Where the output lands and where the original goes, for each kind of replacement.
TEST(ReplaceSourceTest, OutputTakesThePlaceAndTheOriginalGoesToTheTrash) {
  struct Case {
    const char* message;
    std::string output_name;
    std::vector<std::string> present;  // files already in the folder besides the source
    bool trash;
    std::string expected_output;
    std::vector<std::string> expected_folder;
  } cases[] = {
      {"same format keeps the name", "x.png", {}, true, "x.png", {"x.png"}},
      {"another format takes its extension", "x.webp", {}, true, "x.webp", {"x.webp"}},
      {"a taken name is numbered",
       "x.webp",
       {"x.webp", "x (2).webp"},
       true,
       "x (3).webp",
       {"x (2).webp", "x (3).webp", "x.webp"}},
      {"deleting originals", "x.webp", {}, false, "x.webp", {"x.webp"}},
      {"deleting originals in place", "x.png", {}, false, "x.png", {"x.png"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Trash trash(dir / "Trash", ::getuid());
    write_bytes(dir / "photos/x.png", kOriginal);
    for (const auto& name : c.present) write_bytes(dir / ("photos/" + name), {7});
    auto replaced = replace_source(dir / "photos/x.png", dir / ("photos/" + c.output_name), kOutput,
                                   c.trash ? &trash : nullptr, std::nullopt);
    ASSERT_TRUE(replaced) << c.message << ": " << replaced.error();
    EXPECT_EQ(replaced->output, dir / ("photos/" + c.expected_output)) << c.message;
    EXPECT_EQ(read_bytes(replaced->output), kOutput) << c.message;
    EXPECT_EQ(names_in(dir / "photos"), c.expected_folder) << c.message;
    for (const auto& name : c.present) EXPECT_EQ(read_bytes(dir / ("photos/" + name)), std::vector<std::uint8_t>{7});
    EXPECT_EQ(replaced->original.has_value(), c.trash) << c.message;
    if (c.trash) {
      EXPECT_EQ(read_bytes(replaced->original->file), kOriginal) << c.message;
      EXPECT_EQ(read_lines(replaced->original->info)[1], "Path=" + (dir / "photos/x.png").string()) << c.message;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "Trash")) << c.message;
    }
  }
}

// A linked source keeps its link: the file it points to gets the output, and its old content
// goes to the Trash.
TEST(ReplaceSourceTest, ALinkedSourceIsReplacedWhereItPoints) {
  TempDir dir;
  const Trash trash(dir / "Trash", ::getuid());
  write_bytes(dir / "real/x.png", kOriginal);
  std::filesystem::create_directory(dir / "links");
  std::filesystem::create_symlink(dir / "real/x.png", dir / "links/x.png");
  auto replaced = replace_source(dir / "links/x.png", dir / "links/x.png", kOutput, &trash, std::nullopt);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "links/x.png"));
  EXPECT_EQ(read_bytes(dir / "real/x.png"), kOutput);
  EXPECT_EQ(read_bytes(replaced->original->file), kOriginal);
  EXPECT_EQ(read_lines(replaced->original->info)[1], "Path=" + (dir / "real/x.png").string());
}

// Kept dates: the output carries the source's modification time, in place or under a new name.
TEST(ReplaceSourceTest, OutputCanKeepTheSourceDate) {
  TempDir dir;
  const timespec old_time{1'500'000'000, 123'456'789};
  for (const char* name : {"x.png", "x.webp"}) {
    write_bytes(dir / "x.png", kOriginal);
    const timespec times[2] = {old_time, old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "x.png").c_str(), times, 0), 0);
    auto replaced = replace_source(dir / "x.png", dir / name, kOutput, nullptr, old_time);
    ASSERT_TRUE(replaced) << replaced.error();
    struct stat info {};
    ASSERT_EQ(::stat(replaced->output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, old_time.tv_sec) << name;
    EXPECT_EQ(info.st_mtim.tv_nsec, old_time.tv_nsec) << name;
    std::filesystem::remove(replaced->output);
  }
}

// No Trash on the source's file system, or no room: the image fails, the source is untouched,
// and neither a temporary file nor a Trash entry is left.
TEST(ReplaceSourceTest, WithoutAUsableTrashTheSourceStaysAsItWas) {
  TempDir home;
  ScratchMount mount(1 << 20);
  QUENBLY_NEED_MOUNT(mount);
  const Trash trash(home / "Trash", ::getuid());
  const std::string own_trash = ".Trash-" + std::to_string(::getuid());
  write_bytes(mount / "x.png", kOriginal);
  write_bytes(mount / own_trash, {0});  // a file where the Trash folder belongs
  for (const char* name : {"x.png", "x.webp"}) {
    auto refused = replace_source(mount / "x.png", mount / name, kOutput, &trash, std::nullopt);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "Cannot put the original in the Trash: " + (mount / own_trash).string() +
                                   " is not a folder of this user; the original is unchanged");
    EXPECT_EQ(names_in(mount.path()), (std::vector<std::string>{own_trash, "x.png"})) << name;
    EXPECT_EQ(read_bytes(mount / "x.png"), kOriginal);
  }
  // Deleting originals needs no Trash.
  auto deleted = replace_source(mount / "x.png", mount / "x.webp", kOutput, nullptr, std::nullopt);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(names_in(mount.path()), (std::vector<std::string>{own_trash, "x.webp"}));
}

TEST(ReplaceSourceTest, ANearlyFullFileSystemNeverLosesTheOriginal) {
  TempDir home;
  ScratchMount mount(256 << 10);
  QUENBLY_NEED_MOUNT(mount);
  const Trash trash(home / "Trash", ::getuid());
  const std::vector<std::uint8_t> original(100 << 10, 5);
  write_bytes(mount / "x.png", original);
  // Room for the Trash's folders and info entry, not for a second copy of the image.
  for (const auto& output_name : {"x.png", "x.webp"}) {
    auto refused = replace_source(mount / "x.png", mount / output_name, std::vector<std::uint8_t>(200 << 10, 6), &trash,
                                  std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("No space left on device"), std::string::npos) << refused.error();
    EXPECT_EQ(read_bytes(mount / "x.png"), original);
    const auto trash_folder = mount / (".Trash-" + std::to_string(::getuid()));
    if (std::filesystem::exists(trash_folder)) {
      EXPECT_TRUE(std::filesystem::is_empty(trash_folder / "files"));
    }
  }
  // An output that fits: the original goes to the Trash as a second name, taking no room.
  auto replaced =
      replace_source(mount / "x.png", mount / "x.png", std::vector<std::uint8_t>(100 << 10, 6), &trash, std::nullopt);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_bytes(replaced->original->file), original);
}

}  // namespace
}  // namespace quenbly::jobs
