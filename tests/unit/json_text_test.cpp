/*
 * Pins the exact error texts of the JSON reader, position included, and what it accepts.
 * read_json_text fills a CompressSettings, so it can also fail on types and missing members;
 * parse_json_text yields a plain ordered document. Both are held to the same nesting limit.
 */
#include <gtest/gtest.h>

#include "core/json_text.hpp"
#include "core/records.hpp"

namespace quenbly {
namespace {

TEST(JsonTextTest, FailuresNameTheirLineAndColumn) {
  // Columns count from 1. In the first case the line is two spaces, then "quality" in quotes up to
  // column 11, a colon, a space, and 300 in columns 14 to 16, hence column 16.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      // The value's last character; for a missing member, the closing brace of its object.
      {"{\n  \"output_format\": \"jpg\",\n  \"quality\": 300\n}",
       "invalid value: integer `300`, expected u8 at line 3 column 16"},
      {"{\"output_format\": \"jpg\", \"quality\": 3.5 }",
       "invalid type: floating point `3.5`, expected u8 at line 1 column 39"},
      {"{\"output_format\": true, \"quality\": 3}",
       "invalid type: boolean `true`, expected a string at line 1 column 22"},
      {"{\"output_format\": \"jpg\"\n}", "missing field `quality` at line 2 column 1"},
      {"[1,\n 2]", "invalid type: sequence, expected struct CompressSettings at line 2 column 3"},
      {"{\"quality\": 1, \"output_format\": \"a\", \"quality\": 2}", "duplicate field `quality` at line 1 column 46"},
      {"{\"output_format\": \"jpg\", \"quality\": 3} x",
       "parse error at line 1, column 40: syntax error while parsing value - invalid literal; last read: '3} x'; "
       "expected end of input"},
      {"{\"output_format\": \"jpg\",",
       "parse error at line 1, column 25: syntax error while parsing object key - unexpected end of input; expected "
       "string literal"},
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
  };
  for (const auto& c : cases) {
    auto settings = read_json_text<CompressSettings>(c.text);
    ASSERT_FALSE(settings) << c.text;
    EXPECT_EQ(settings.error(), c.error) << c.text;
  }
  // A newline after the value is accepted, unlike the stray x above.
  auto fine = read_json_text<CompressSettings>("{\"output_format\": \"jpg\", \"quality\": 3}\n");
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->quality, 3);
}

TEST(JsonTextTest, DuplicatesAreRefusedAtAnyDepthAndOrderIsKept) {
  // The x in the first object does not clash with those in the second: names are compared within
  // one object. Column 29 is the closing quote of the repeated name.
  auto nested = parse_json_text<OrderedJson>(R"({"a": [{"x": 1}, {"x": 2, "x": 3}]})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "duplicate field `x` at line 1 column 29");

  // Neither z before a nor y before b is alphabetical, so sorted output would fail here.
  auto ordered = parse_json_text<OrderedJson>(R"({"z": 1, "a": {"y": null, "b": [true]}})");
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_EQ(ordered->root.dump(), R"({"z":1,"a":{"y":null,"b":[true]}})");
}

// Nesting is limited, so a corrupt or hostile file costs no more than reading it; the error names
// where the level past the limit opens.
TEST(JsonTextTest, NestingPastTheLimitIsRefusedWhereItStarts) {
  // Wraps the number 1 in the given number of levels, all on one line, so the column follows from
  // the depth.
  const auto nested = [](std::size_t depth, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
  };
  // Level 65 is the first one refused. An array level takes one character, so it opens at column
  // 65; an object level takes five, so it opens at 64 x 5 + 1 = 321. Depth 20'000 gives the same
  // columns, as the error stays at the first level past the limit.
  struct Case {
    std::size_t depth;
    bool objects;
    const char* error;  // nullptr: parses
  } cases[] = {
      {kJsonDepthLimit, false, nullptr},
      {kJsonDepthLimit, true, nullptr},
      {kJsonDepthLimit + 1, false, "nested deeper than 64 levels at line 1 column 65"},
      {kJsonDepthLimit + 1, true, "nested deeper than 64 levels at line 1 column 321"},
      {20'000, false, "nested deeper than 64 levels at line 1 column 65"},
      {20'000, true, "nested deeper than 64 levels at line 1 column 321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + (c.objects ? " objects" : " arrays"));
    const std::string text = nested(c.depth, c.objects);
    auto parsed = parse_json_text<OrderedJson>(text);
    if (!c.error) {
      EXPECT_TRUE(parsed) << parsed.error();
      continue;
    }
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
    // The depth error must win over the type error: a shallow array would be reported as "invalid
    // type: sequence" instead.
    auto typed = read_json_text<CompressSettings>(text);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), c.error);
  }
}

}  // namespace
}  // namespace quenbly
