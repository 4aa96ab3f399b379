/*
 * Pins the names proposed for saved files: which characters survive sanitizing, and how a source
 * path's stem, a strategy, a suffix and an extension are joined. Two tests are tables of exact
 * results. The last covers names that depend on the clock or on chance, so it checks patterns and
 * bounds instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "jobs/file_naming.hpp"

namespace quenbly::jobs {
namespace {

// The three marks are hyphen, underscore and dot. Anything else that is valid UTF-8 but not kept
// becomes one underscore per character, not per byte: the four-byte emoji gives a single "_".
TEST(SanitizeFilenameTest, KeepsUnicodeLettersAndDigitsAndThreeMarks) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"My Photo (1)", "My_Photo__1_"},  // runs are not merged
      {"照片-min", "照片-min"},
      {"Ünïcødé_ß.2", "Ünïcødé_ß.2"},
      {"٣٤ Ελλάδα", "٣٤_Ελλάδα"},
      {"a/b\\c:d", "a_b_c_d"},
      {"  x  ", "__x__"},  // nothing is trimmed
      {"smile😀", "smile_"},
      {"+2x", "_2x"},
      {"bad\xff", "bad\xff"},  // bytes that are not UTF-8 stay, so distinct names stay distinct
      {"caf\xe9 \xe8", "caf\xe9_\xe8"},
      {"", ""},
      // Combining marks and joiners stay with the letter they belong to, in every script.
      {"हिंदी", "हिंदी"},
      {"ভাষা ক্ষেত্র", "ভাষা_ক্ষেত্র"},
      {"ภาษาไทย", "ภาษาไทย"},
      {"مُحَمَّد", "مُحَمَّد"},
      {"می\u200cخواهم", "می\u200cخواهم"},
      {"e\u0301te\u0301", "e\u0301te\u0301"},
      // A mark with no kept letter before it is not kept on its own.
      {"a \u0301b", "a__b"},
      {"-\u0301", "-_"},
      {"\u200d", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.text), c.expected) << c.text;
}

// Only the last extension is dropped from the stem, and an empty new extension adds no dot. The
// "suffix" strategy trims its suffix, then sanitizes it ("+2x" becomes "_2x"), and a blank one
// falls back to "_compressed". "original" ignores the suffix, and an unknown strategy gives the
// same result. With no usable source name the stem is "compressed".
TEST(BuildSaveAsFilenameTest, StrategiesOnStemsAndExtensions) {
  struct Case {
    std::optional<std::string_view> source;
    const char *extension, *strategy, *suffix, *expected;
  } cases[] = {
      {"/in/My Photo (1).png", "webp", "original", "_compressed", "My_Photo__1_.webp"},
      {"/in/照片.jpg", "jpg", "suffix", "  -min  ", "照片-min.jpg"},
      {"/in/photo.png", "png", "suffix", "   ", "photo_compressed.png"},
      {"/in/icon.png", "png", "suffix", "+2x", "icon_2x.png"},
      {"/in/.hidden", "png", "original", "", ".hidden.png"},
      {"/in/archive.tar.gz", "gz", "original", "", "archive.tar.gz"},
      {"/in/photo.png", "", "original", "", "photo"},
      {"/in/photo.png", "png", "no-such-strategy", "x", "photo.png"},
      {"/in/noext", "jpg", "original", "", "noext.jpg"},
      {"/in/folder/", "jpg", "original", "", "folder.jpg"},
      {std::nullopt, "png", "original", "", "compressed.png"},
      {"/in/..", "png", "original", "", "compressed.png"},
      {"/in/bad\xff.png", "png", "suffix", "", "bad\xff_compressed.png"},
      {"/in/caf\xe9.png", "webp", "original", "", "caf\xe9.webp"},
      {"/in/हिंदी.png", "webp", "original", "", "हिंदी.webp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_save_as_filename(c.source, c.extension, c.strategy, c.suffix), c.expected)
        << c.source.value_or("(none)") << " " << c.strategy;
}

TEST(BuildSaveAsFilenameTest, TimeAndRandomStrategies) {
  auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Reading the clock on both sides lets the test pass when a second ticks over in between: with
  // 100 before and 101 after, either stamp is accepted.
  const auto before = now();
  const std::string timestamped = build_save_as_filename("/in/a.png", "png", "timestamped", "");
  const std::string timestamp_only = build_save_as_filename("/in/a.png", "png", "timestamp-only", "");
  const auto after = now();
  std::smatch match;
  // The match keeps iterators into the string, so the name must be a variable that outlives the
  // reads of match[1] below.
  ASSERT_TRUE(std::regex_match(timestamped, match, std::regex(R"((\d+)-a\.png)"))) << timestamped;
  EXPECT_GE(std::stoll(match[1]), before);
  EXPECT_LE(std::stoll(match[1]), after);
  ASSERT_TRUE(std::regex_match(timestamp_only, match, std::regex(R"((\d+)\.png)"))) << timestamp_only;
  EXPECT_GE(std::stoll(match[1]), before);

  const std::string random_only = build_save_as_filename("/in/a.png", "png", "random-only", "");
  EXPECT_TRUE(std::regex_match(random_only, std::regex(R"([0-9a-f]{8}\.png)"))) << random_only;
  // A second call must draw afresh; eight hex digits leave about 4.3 billion values, so an
  // accidental repeat is very unlikely.
  EXPECT_NE(random_only, build_save_as_filename("/in/a.png", "png", "random-only", ""));
  // The stem is sanitized here too, and the random part follows it after a hyphen.
  const std::string random = build_save_as_filename("/in/My Photo.png", "webp", "random", "");
  EXPECT_TRUE(std::regex_match(random, std::regex(R"(My_Photo-[0-9a-f]{8}\.webp)"))) << random;
}

}  // namespace
}  // namespace quenbly::jobs
