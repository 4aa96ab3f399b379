/*
 * Checks the path list read from copied-file clipboard text, and the naming and storing of pasted
 * images, which needs the time zone pinned before a name is formed.
 */
#include "app/clipboard_files.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quenbly {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;

TEST(CopiedFiles, LocalPathsFromTheFileManagersTargets) {
  const struct {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/me/a.png\r\nfile:///home/me/b%20c.jpg\r\n", {"/home/me/a.png", "/home/me/b c.jpg"}},  // uri-list
      {"copy\nfile:///home/me/a.png\nfile:///home/me/b.jpg",
       {"/home/me/a.png", "/home/me/b.jpg"}},  // gnome-copied-files
      {"cut\nfile:///tmp/x.webp\n", {"/tmp/x.webp"}},
      {"# a comment\nfile:///tmp/caf%E9.png\n", {"/tmp/caf\xe9.png"}},  // a name that is not UTF-8 keeps its bytes
      {"file://localhost/tmp/l.png\nfile://elsewhere/tmp/r.png\nhttps://example.com/i.png\n", {"/tmp/l.png"}},
      {"", {}},
  };
  // Order is kept as in the text; header words, comment lines, other hosts and other schemes yield
  // no path, and empty text yields an empty list.
  for (const auto& [text, paths] : cases) EXPECT_EQ(app::paths_from_copied_files(text), paths) << text;
}

TEST(PastedImages, AreKeptUnderTheirTimeWithoutReplacingAnEarlierOne) {
  // The expected name is in UTC; tzset then makes the C library take up the new zone.
  ScopedEnv zone("TZ", "UTC");
  ::tzset();
  TempDir cache;
  const auto when = std::chrono::system_clock::from_time_t(1'797'588'299);  // 2026-12-18 10:04:59 UTC
  EXPECT_EQ(app::pasted_image_name(when), "Pasted image 2026-12-18 10-04-59");
  const std::vector<std::uint8_t> first = {1, 2, 3}, second = {4, 5};
  auto a = app::keep_pasted_image(first, cache / "pasted", when);
  // Same folder and instant as the call above, which forces a name clash: this file must get the
  // "(2)" suffix and leave the first one's bytes alone.
  auto b = app::keep_pasted_image(second, cache / "pasted", when);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "Pasted image 2026-12-18 10-04-59.png");
  EXPECT_EQ(b->filename(), "Pasted image 2026-12-18 10-04-59 (2).png");
  EXPECT_EQ(read_bytes(*a), first);
  EXPECT_EQ(read_bytes(*b), second);
}

}  // namespace
}  // namespace quenbly
