/*
 * Checks how output files get distinct names when several images would be written to the same
 * path. One function puts a number into a path, and the other goes through a planned list and
 * numbers repeats, keeping length and order so that results still match their images by index.
 */
#include <gtest/gtest.h>

#include "jobs/output_names.hpp"

namespace quenbly::jobs {
namespace {

using Paths = std::vector<std::filesystem::path>;

// A leading dot begins a name and not an extension, so ".hidden" gets its number at the end.
TEST(NumberedPathTest, TheNumberGoesBeforeTheLastExtension) {
  struct Case {
    const char *path, *numbered;
  } cases[] = {
      {"/out/pic.webp", "/out/pic (2).webp"},     {"/out/archive.tar.gz", "/out/archive.tar (2).gz"},
      {"/out/README", "/out/README (2)"},         {"/out/.hidden", "/out/.hidden (2)"},
      {"/out/day1/a.jpg", "/out/day1/a (2).jpg"}, {"pic.png", "pic (2).png"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_path(c.path, 2), c.numbered) << c.path;
  EXPECT_EQ(numbered_path("/out/pic.webp", 12), "/out/pic (12).webp");
}

// A number is free only if no image in the whole list plans that name, later ones included. With
// pic, pic and pic (2) planned, the second image skips 2 and takes 3. Different spellings of one
// path count as the same, and the first keeps its own spelling.
TEST(UniqueOutputPathsTest, LaterImagesInListOrderGetTheFirstFreeNumber) {
  struct Case {
    const char* what;
    Paths planned, unique;
  } cases[] = {
      {"distinct names stay", {"/o/a.webp", "/o/b.webp", "/o/d/a.webp"}, {"/o/a.webp", "/o/b.webp", "/o/d/a.webp"}},
      {"three sources of one name",
       {"/o/pic.webp", "/o/pic.webp", "/o/pic.webp"},
       {"/o/pic.webp", "/o/pic (2).webp", "/o/pic (3).webp"}},
      {"a later image's own numbered name stays its own",
       {"/o/pic.webp", "/o/pic.webp", "/o/pic (2).webp"},
       {"/o/pic.webp", "/o/pic (3).webp", "/o/pic (2).webp"}},
      {"an earlier image's numbered name is skipped",
       {"/o/pic (2).webp", "/o/pic.webp", "/o/pic.webp"},
       {"/o/pic (2).webp", "/o/pic.webp", "/o/pic (3).webp"}},
      {"spellings of one path meet",
       {"/o/./x.png", "/o//x.png", "/o/x.png"},
       {"/o/./x.png", "/o/x (2).png", "/o/x (3).png"}},
      {"other names between", {"/o/a.jpg", "/o/b.jpg", "/o/a.jpg"}, {"/o/a.jpg", "/o/b.jpg", "/o/a (2).jpg"}},
      {"nothing planned", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_output_paths(c.planned), c.unique) << c.what;
}

TEST(UniqueOutputPathsTest, AFolderOfOneNameStaysDistinctAndInOrder) {
  const Paths planned(5000, "/o/IMG.jpg");
  const Paths unique = unique_output_paths(planned);
  ASSERT_EQ(unique.size(), planned.size());
  EXPECT_EQ(unique.front(), "/o/IMG.jpg");
  EXPECT_EQ(unique[1], "/o/IMG (2).jpg");
  // Numbering starts at 2, so the 5000th image gets 5000.
  EXPECT_EQ(unique.back(), "/o/IMG (5000).jpg");
}

}  // namespace
}  // namespace quenbly::jobs
