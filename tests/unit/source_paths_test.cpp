/*
 * Checks how a list of given files and folders becomes a flat list of source entries. The fixture
 * builds a small tree with links in a temporary folder, and listed() reduces each result to a
 * relative path, a subfolder and a refusal text so that whole lists can be compared. Paths that
 * cannot be used stay in the list at their own place, with the reason.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/source_paths.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

namespace fs = std::filesystem;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

// The defaulted comparison lets whole vectors be checked at once, order included; an empty refusal
// means the entry was accepted.
struct Listed {
  std::string path, subfolder, refusal;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const SourcePaths& sources, const fs::path& base) {
  std::vector<Listed> out;
  for (const auto& entry : sources.entries) {
    const fs::path path(entry.path);
    // Made relative so that the expected lists do not depend on the temporary folder's name. The
    // lexical form does not consult the file system, so it works for missing paths too.
    out.push_back({path.is_absolute() ? path.lexically_relative(base).string() : entry.path, entry.subfolder,
                   entry.refusal.value_or("")});
  }
  return out;
}

// trip/ holds images at two depths, a note, a link back to itself and a link to one of its images.
class SourcePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"trip/day1", "trip/day2/evening", "empty", "notes-only"})
      fs::create_directories(dir_ / folder);
    for (const char* file : {"trip/day2/a.jpg", "trip/day1/a.png", "trip/day2/evening/c.webp", "trip/b.JPG",
                             "trip/notes.txt", "notes-only/readme.md", "loose.jpg"})
      write_bytes(dir_ / file, {1, 2, 3});
    // Following this link would walk trip again inside itself. Neither link may show up in the
    // lists expected below.
    fs::create_directory_symlink(dir_ / "trip", dir_ / "trip/loop");
    fs::create_symlink(dir_ / "trip/b.JPG", dir_ / "trip/link-to-b.jpg");
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  TempDir dir_;
};

TEST_F(SourcePathsTest, FoldersGiveTheirImagesInPathOrderWithSubfoldersAndEachFileOnce) {
  const std::string missing = "No such file or directory (os error 2)";
  // The subfolder is counted from the folder that was given: c.webp has "day2/evening" under trip
  // but "evening" under trip/day2, and a file given by itself has none.
  struct Case {
    const char* what;
    std::vector<std::string> given;
    std::vector<Listed> expected;
  } cases[] = {
      {"a folder, recursively; links to folders are not followed",
       {at("trip")},
       {{"trip/b.JPG", "", ""},
        {"trip/day1/a.png", "day1", ""},
        {"trip/day2/a.jpg", "day2", ""},
        {"trip/day2/evening/c.webp", "day2/evening", ""}}},
      {"a trailing slash changes nothing",
       {at("trip/day2") + "/"},
       {{"trip/day2/a.jpg", "", ""}, {"trip/day2/evening/c.webp", "evening", ""}}},
      {"a file given, then again by other spellings and through its folder",
       {at("trip/day1/a.png"), at("trip/day1/./a.png"), at("trip/../trip/day1/a.png"), at("trip/day1")},
       {{"trip/day1/a.png", "", ""}}},
      {"the folder first: the file keeps its place in it",
       {at("trip/day2"), at("trip/day2/a.jpg"), at("loose.jpg")},
       {{"trip/day2/a.jpg", "", ""}, {"trip/day2/evening/c.webp", "evening", ""}, {"loose.jpg", "", ""}}},
      {"missing paths and folders without images are named in place",
       {at("gone.jpg"), at("empty"), at("loose.jpg"), at("notes-only"), at("gone")},
       {{"gone.jpg", "", missing},
        {"empty", "", "No images in this folder"},
        {"loose.jpg", "", ""},
        {"notes-only", "", "No images in this folder"},
        {"gone", "", missing}}},
      {"a file given itself is taken whatever it holds", {at("trip/notes.txt")}, {{"trip/notes.txt", "", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(expand_source_paths(c.given), dir_.path()), c.expected) << c.what;

  const SourcePaths trip = expand_source_paths({at("trip"), at("notes-only")});
  // The count covers files passed over inside folders; the two links do not add to it.
  EXPECT_EQ(trip.skipped, 2u);  // notes.txt, readme.md
  EXPECT_FALSE(trip.entries[0].without_images);
  // The folder without images was given last, so its entry is at the back.
  EXPECT_TRUE(trip.entries.back().without_images);
}

}  // namespace
}  // namespace quenbly::jobs
