/*
 * Checks that file paths, which may hold bytes that are not UTF-8, pass through JSON and come back
 * the same, and that they can be shown as readable text. The first test takes the text form there
 * and back, the second does so through the records that carry paths, and the third covers the
 * separate display form, in one direction only.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <set>

#include "core/json_fields.hpp"
#include "core/path_text.hpp"
#include "core/records.hpp"

namespace quenbly {
namespace {

TEST(PathTextTest, EveryPathRoundTripsThroughJsonAndValidUtf8PassesUnchanged) {
  struct Case {
    std::string path;
    bool unchanged;  // valid UTF-8 without the escape characters keeps its text
  } cases[] = {
      {"/photos/a b.png", true},
      {"/фото/照片 😀.jpg", true},
      {"/in/caf\xe9.jpg", false},  // Latin-1
      {"/in/caf\xe8.jpg", false},  // must not meet the one above
      {"/in/\x80\xbf lone continuations", false},
      {"/in/truncated \xe2\x82", false},
      {"/in/overlong \xc0\xaf and \xe0\x80\xaf", false},
      {"/in/surrogate \xed\xa0\x80", false},
      {"/in/above max \xf4\x90\x80\x80", false},
      {"/in/escape-like \xf4\x8f\xba\x80 \xf4\x8f\xbb\xbf", false},  // U+10FE80 and U+10FEFF themselves
      {"/in/\xff\xfe", false},
      {"", true},
  };
  std::set<std::string> texts;
  for (const auto& c : cases) {
    const std::string text = path_to_json_text(c.path);
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << c.path;
    // The text survives JSON written and read strictly, as the bridge and the CLI carry it.
    const std::string carried = Json::parse(Json(text).dump()).get<std::string>();
    EXPECT_EQ(path_from_json_text(carried), c.path) << c.path;
    EXPECT_EQ(text == c.path, c.unchanged) << c.path;
    texts.insert(text);
  }
  // The set drops duplicates, so a full count means no two paths share a text. Putting U+FFFD for
  // each bad byte would pass the UTF-8 check but merge the \xe9 and \xe8 names.
  EXPECT_EQ(texts.size(), std::size(cases));
}

TEST(PathTextTest, RecordsCarryPathsAsBytes) {
  ImageInfo image{"a", "/in/caf\xe9.png", "caf\xef\xbf\xbd.png", "png", 10, 3, 4, "data:"};
  // dump() throws on invalid UTF-8, so to_json must already have put the path in its text form.
  auto read = ImageInfo::from_json(Json::parse(image.to_json().dump()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->path, image.path);

  ProgressPayload done{"a", 5, 100, 0.5, "/out/caf\xe9.webp", "done", std::nullopt};
  Json done_json = Json::parse(done.to_json().dump());
  // The progress record's JSON is read as a CompressResult, so both must agree on the field name
  // and the path's text form.
  auto result = CompressResult::from_json(done_json);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->temp_path, done.temp_path);
}

TEST(PathTextTest, DisplayEscapesControlCharactersAndBytesThatAreNotUtf8) {
  struct Case {
    const char *path, *shown;
  } cases[] = {
      {"/in/plain ü 照片.png", "/in/plain ü 照片.png"},
      {"/in/\x1b[2J\x1b]0;title\x07.png", "/in/\\x1b[2J\\x1b]0;title\\x07.png"},
      {"/in/line\nbreak\r\t.png", "/in/line\\x0abreak\\x0d\\x09.png"},
      {"/in/del\x7f c1\xc2\x9b.png", "/in/del\\x7f c1\\x9b.png"},
      {"/in/caf\xe9.png", "/in/caf\\xe9.png"},
  };
  // A byte outside UTF-8 shows as its own value, 0xE9 as \xe9, while the valid pair C2 9B shows as
  // its code point, \x9b.
  for (const auto& c : cases) EXPECT_EQ(path_for_display(c.path), c.shown) << c.shown;
}

}  // namespace
}  // namespace quenbly
