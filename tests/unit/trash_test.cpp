#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "core/trash.hpp"
#include "scratch_mount.hpp"
#include "test_support.hpp"

namespace quenbly {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::read_lines;
using quenbly::testing::ScratchMount;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::string path_line(const TrashEntry& entry) {
  const auto lines = read_lines(entry.info);
  return lines.size() > 1 ? lines[1] : "";
}

// A file on the home file system goes to the home Trash: a second name of the same file (no
// copy), an info entry with the absolute path and the date, and the file still where it was.
TEST(TrashTest, HomeTrashHoldsTheFileAndWhereItCameFrom) {
  TempDir dir;
  const Trash trash(dir / "data/Trash", ::getuid());
  write_bytes(dir / "photos/beach.jpg", {1, 2, 3});
  auto first = trash.keep(dir / "photos/beach.jpg");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->file, dir / "data/Trash/files/beach.jpg");
  EXPECT_EQ(first->info, dir / "data/Trash/info/beach.jpg.trashinfo");
  EXPECT_EQ(inode_of(first->file), inode_of(dir / "photos/beach.jpg"));
  const auto lines = read_lines(first->info);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[Trash Info]");
  EXPECT_EQ(lines[1], "Path=" + (dir / "photos/beach.jpg").string());
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << lines[2];
  EXPECT_EQ(std::filesystem::status(dir / "data/Trash").permissions(), std::filesystem::perms::owner_all);

  // The same name again, and a file left in the Trash without its info entry: new names.
  write_bytes(dir / "data/Trash/files/beach.3.jpg", {9});
  write_bytes(dir / "other/beach.jpg", {4, 5});
  auto second = trash.keep(dir / "other/beach.jpg");
  auto third = trash.keep(dir / "photos/beach.jpg");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->file.filename(), "beach.2.jpg");
  EXPECT_EQ(third->file.filename(), "beach.4.jpg");
  EXPECT_FALSE(std::filesystem::exists(dir / "data/Trash/info/beach.3.jpg.trashinfo"));
  EXPECT_EQ(read_bytes(second->file), (std::vector<std::uint8_t>{4, 5}));

  Trash::discard(*second);
  EXPECT_FALSE(std::filesystem::exists(second->file) || std::filesystem::exists(second->info));
  EXPECT_EQ(read_bytes(dir / "other/beach.jpg"), (std::vector<std::uint8_t>{4, 5}));
}

// Path holds the name's bytes escaped as in a URL: a file manager turns them back.
TEST(TrashTest, InfoPathIsEscapedByteForByte) {
  TempDir dir;
  const Trash trash(dir / "Trash", ::getuid());
  const struct {
    std::string name, escaped;
  } cases[] = {
      {"plain-name_1.(2)~.png", "plain-name_1.(2)~.png"},
      {"with space.png", "with%20space.png"},
      {"100%.png", "100%25.png"},
      {"caf\xe9.png", "caf%E9.png"},  // Latin-1, not UTF-8
      {"\xe5\x86\x99\xe7\x9c\x9f.png", "%E5%86%99%E7%9C%9F.png"},
      {"a#b?c&d=e.png", "a%23b%3Fc%26d%3De.png"},
      {"line\nbreak.png", "line%0Abreak.png"},
  };
  for (const auto& c : cases) {
    write_bytes(dir / c.name, {1});
    auto entry = trash.keep(dir / c.name);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(path_line(*entry), "Path=" + dir.path().string() + "/" + c.escaped) << c.escaped;
    EXPECT_EQ(entry->file.filename(), c.name);
  }
}

// A name near the 255-byte limit leaves no room for ".trashinfo": it is cut short in the Trash
// (never inside a UTF-8 character), keeps its extension, and its info entry keeps the whole path.
TEST(TrashTest, NamesAtTheLengthLimitAreCutShortInTheTrash) {
  TempDir dir;
  const Trash trash(dir / "Trash", ::getuid());
  const std::string chinese = "\xe5\x86\x99";  // three bytes
  const auto repeated = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  const struct {
    std::string name, in_trash;
  } cases[] = {
      {std::string(241, 'a') + ".jpg", std::string(241, 'a') + ".jpg"},
      {std::string(251, 'n') + ".jpg", std::string(241, 'n') + ".jpg"},
      {std::string(250, 'n') + ".jpg", std::string(239, 'n') + ".2.jpg"},  // meets the one before once cut
      {"xxx" + repeated(chinese, 82) + ".png", "xxx" + repeated(chinese, 79) + ".png"},
  };
  for (const auto& c : cases) {
    write_bytes(dir / c.name, {1});
    auto entry = trash.keep(dir / c.name);
    ASSERT_TRUE(entry) << c.name.size() << ": " << entry.error();
    EXPECT_EQ(entry->file.filename().native(), c.in_trash) << c.name.size();
    EXPECT_EQ(entry->info.filename().native(), c.in_trash + ".trashinfo");
    std::string escaped = c.name;
    for (std::size_t at; (at = escaped.find(chinese)) != std::string::npos;)
      escaped.replace(at, chinese.size(), "%E5%86%99");
    EXPECT_EQ(path_line(*entry), "Path=" + dir.path().string() + "/" + escaped);
  }
}

// On another file system the mount's own Trash is used, with the path relative to its top:
// an administrator's sticky .Trash holds a folder per user, otherwise .Trash-UID is made.
TEST(TrashTest, OtherFileSystemsUseTheirTopFolderTrash) {
  TempDir home;
  ScratchMount mount(1 << 20);
  QUENBLY_NEED_MOUNT(mount);
  const Trash trash(home / "Trash", ::getuid());
  const std::string uid = std::to_string(::getuid());
  write_bytes(mount / "deep/folder/a.png", {1, 2});
  auto own = trash.keep(mount / "deep/folder/a.png");
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->file, mount / (".Trash-" + uid + "/files/a.png"));
  EXPECT_EQ(path_line(*own), "Path=deep/folder/a.png");
  EXPECT_EQ(std::filesystem::status(mount / (".Trash-" + uid)).permissions(), std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(home / "Trash"));

  std::filesystem::create_directory(mount / ".Trash");
  ::chmod((mount / ".Trash").c_str(), 01777);
  write_bytes(mount / "b.png", {3});
  auto shared = trash.keep(mount / "b.png");
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(shared->file, mount / (".Trash/" + uid + "/files/b.png"));
  EXPECT_EQ(path_line(*shared), "Path=b.png");

  // Without the sticky bit anyone could swap another user's folder: not used.
  ::chmod((mount / ".Trash").c_str(), 0777);
  write_bytes(mount / "c.png", {4});
  auto not_shared = trash.keep(mount / "c.png");
  ASSERT_TRUE(not_shared) << not_shared.error();
  EXPECT_EQ(not_shared->file, mount / (".Trash-" + uid + "/files/c.png"));
}

// No usable Trash: the error says why, and nothing is left behind.
TEST(TrashTest, AnUnusableTrashFailsAndLeavesNothing) {
  TempDir home;
  ScratchMount mount(1 << 20);
  QUENBLY_NEED_MOUNT(mount);
  write_bytes(mount / "a.png", {1});
  const std::string uid = std::to_string(::getuid());

  // The per-user folder is a link to somewhere else, or belongs to another user.
  std::filesystem::create_directory(mount / "elsewhere");
  std::filesystem::create_directory_symlink(mount / "elsewhere", mount / (".Trash-" + uid));
  auto linked = Trash(home / "Trash", ::getuid()).keep(mount / "a.png");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Cannot put the original in the Trash: " + (mount / (".Trash-" + uid)).string() +
                                " is not a folder of this user");
  EXPECT_TRUE(std::filesystem::is_empty(mount / "elsewhere"));

  auto foreign = Trash(home / "Trash", ::getuid() + 4242).keep(mount / "a.png");
  if (::getuid() == 0) {  // only root can make the folder that then belongs to someone else
    ASSERT_FALSE(foreign);
    EXPECT_NE(foreign.error().find("is not a folder of this user"), std::string::npos) << foreign.error();
  }

  // A full file system has no room for the info entry.
  std::filesystem::remove(mount / (".Trash-" + uid));
  std::error_code filled;
  for (int i = 0; !filled; ++i) {
    write_bytes(mount / ("fill" + std::to_string(i)), std::vector<std::uint8_t>(64 << 10, 1));
    if (std::filesystem::file_size(mount / ("fill" + std::to_string(i)), filled) < (64u << 10)) break;
  }
  auto full = Trash(home / "Trash", ::getuid()).keep(mount / "a.png");
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().find("No space left on device"), std::string::npos) << full.error();
  EXPECT_EQ(read_bytes(mount / "a.png"), (std::vector<std::uint8_t>{1}));
  const auto trash = mount / (".Trash-" + uid);
  if (std::filesystem::exists(trash)) {
    EXPECT_TRUE(std::filesystem::is_empty(trash / "info"));
    EXPECT_TRUE(std::filesystem::is_empty(trash / "files"));
  }
}

}  // namespace
}  // namespace quenbly
