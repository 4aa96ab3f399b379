/*
 * Pins down how an upload's storage key and its public link are made from provider settings, a
 * workflow and a target file. A key joins the provider's prefix, the upload step's expanded path
 * template and a file name shaped by the step's strategy; the link then joins the provider's base
 * address and the percent-encoded key. Both sides have to agree on slashes and dot segments, or a
 * link would miss its object. Time is passed in as a fixed UTC moment, so the dated keys come out
 * the same on each run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload/object_keys.hpp"

namespace quenbly::upload {
namespace {

using namespace std::chrono;
using settings::UploadProviderConfigFile;
using settings::WorkflowItemFile;

// 7 March 2025, 13:45:10 UTC.
const system_clock::time_point kMarch7 = sys_days{2025y / 3 / 7} + 13h + 45min + 10s;
const long long kMarch7Seconds = duration_cast<seconds>(kMarch7.time_since_epoch()).count();

// The upload step under test sits between a compression step and a second upload step. A builder
// that took the first step of any type, or the last upload step, would fail: the second upload's
// template would put "ignored" into the key.
WorkflowItemFile workflow_with_upload(std::string path_template, std::string strategy) {
  settings::WorkflowUploadStepFile upload{"u", "upload", "p", std::move(path_template), std::move(strategy)};
  WorkflowItemFile workflow{"w", "W", {}};
  workflow.steps.push_back({settings::WorkflowCompressionStepFile{"c", "compression", "preset"}});
  workflow.steps.push_back({upload});
  workflow.steps.push_back({settings::WorkflowUploadStepFile{"u2", "upload", "p", "ignored", "random"}});
  return workflow;
}

UploadProviderConfigFile provider_with(std::string prefix, std::string public_base = "") {
  UploadProviderConfigFile provider;
  provider.path_prefix = std::move(prefix);
  provider.public_base_url = std::move(public_base);
  return provider;
}

// Only {yyyy}, {mm} and {dd} are replaced, in lower case; {x} and {MM} stay as literal text. Of
// the strategies, "random" and "timestamped" put something before the file name, and the other
// texts used here, "Random" among them, leave the name as it is. For "/a//b/" with "{dd}//{dd}",
// the empty pieces drop out and the key is a/b/07/07/1741355110-cat.png.
TEST(ObjectKeyTest, WorkedExamples) {
  struct Case {
    std::string prefix, path_template, strategy, source_path, key_pattern;
  };
  const std::string seconds = std::to_string(kMarch7Seconds);
  const Case cases[] = {
      {"images/", "{yyyy}/{mm}/{dd}", "original", "/tmp/out/photo.webp", "images/2025/03/07/photo\\.webp"},
      {"", "/{yyyy}/{mm}/", "original", "/tmp/out/cat.png", "2025/03/cat\\.png"},
      {"assets", "shots-{yyyy}{mm}", "random", "/tmp/out/cat.png", "assets/shots-202503/[0-9a-f]{8}-cat\\.png"},
      {"/a//b/", "{dd}//{dd}", "timestamped", "/tmp/out/cat.png", "a/b/07/07/" + seconds + "-cat\\.png"},
      {"", "", "original", "/tmp/out/cat.png", "cat\\.png"},
      {"p", "{yyyy}{x}/{MM}", "suffix", "/o/my photo.png", "p/2025\\{x\\}/\\{MM\\}/my photo\\.png"},
      {"p", "d", "timestamp-only", "/o/a.png", "p/d/a\\.png"},
      {"p", "d", "random-only", "/o/a.png", "p/d/a\\.png"},
      {"p", "d", "Random", "/o/a.png", "p/d/a\\.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path_template + " " + c.strategy);
    std::string key = build_object_key(provider_with(c.prefix), workflow_with_upload(c.path_template, c.strategy),
                                       UploadTarget{"id", c.source_path, "orig.png"}, kMarch7);
    // The eight random hex digits can't be known beforehand, so the keys are matched as patterns.
    // MatchesRegex has to match the whole key, and literal dots and braces are therefore escaped
    // in the table.
    EXPECT_THAT(key, testing::MatchesRegex(c.key_pattern));
  }
}

TEST(ObjectKeyTest, WithoutAnUploadStepUsesTheDatedDefault) {
  // With no steps there is neither a template nor a strategy, so the key uses year/month/day and
  // the plain file name.
  WorkflowItemFile workflow{"w", "W", {}};
  EXPECT_EQ(build_object_key(provider_with("pre"), workflow, {"id", "/x/a.jpg", ""}, kMarch7), "pre/2025/03/07/a.jpg");
  // Before the epoch the date is the first day.
  EXPECT_EQ(build_object_key(provider_with(""), workflow, {"id", "/x/a.jpg", ""}, system_clock::time_point{} - 5s),
            "1970/01/01/a.jpg");
}

// The last part of the source path is used first, then that of the original name, then
// "compressed-output". A path ending in a slash or in ".." has no usable name. A byte that isn't
// valid UTF-8 becomes the code point 0x10FE00 plus the byte, so 0xE9 gives U+10FEE9; one shared
// replacement character would make the two caf names collide.
TEST(ObjectKeyTest, FileNameFallsBackToTheOriginalNameThenAFixedNameAndKeepsItsBytes) {
  struct Case {
    std::string source_path, original_name, name;
  };
  const Case cases[] = {
      {"/tmp/out/a.png", "b.png", "a.png"},
      {"/tmp/out/", "b.png", "b.png"},
      {"", "/photos/b.png", "b.png"},
      {"/tmp/out/..", "b.png", "b.png"},
      // Names that are not UTF-8 keep their bytes, each in its own key.
      {"/tmp/out/caf\xe9.png", "b.png", "caf\U0010FEE9.png"},
      {"/tmp/out/caf\xe8.png", "b.png", "caf\U0010FEE8.png"},
      {"", "/photos/caf\xe9.png", "caf\U0010FEE9.png"},
      {"", "", "compressed-output"},
      {"/tmp/", "dir/", "compressed-output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source_path + " | " + c.original_name);
    EXPECT_EQ(key_file_name({"id", c.source_path, c.original_name}), c.name);
  }
}

// Only slashes separate and only empty pieces go: " c " keeps its spaces, and "d/" leaves "d".
TEST(JoinKeySegmentsTest, KeepsOnlyTheNonEmptyPiecesBetweenSlashes) {
  // A public link drops empty pieces; a key with "//" would then name another object than its link.
  EXPECT_EQ(join_key_segments({"/a//b/", "", "//", " c ", "d/"}), "a/b/ c /d");
  EXPECT_EQ(join_key_segments({}), "");
}

TEST(KeySegmentsCheckTest, DotSegmentsAreRefusedNamingTheText) {
  struct Case {
    std::string prefix, path_template, error;  // error: empty when accepted
  };
  const std::string why =
      " segment, which a browser resolves in the public link: the link would name another "
      "object than the one uploaded. Remove the segment.";
  const Case cases[] = {
      {"pfx", "../../otherbucket",
       "The path template \u201c../../otherbucket\u201d of workflow \u201cW\u201d has a \u201c..\u201d" + why},
      {"pfx", "{yyyy}/./{mm}",
       "The path template \u201c{yyyy}/./{mm}\u201d of workflow \u201cW\u201d has a \u201c.\u201d" + why},
      {"a/..", "{yyyy}",
       "The path prefix \u201ca/..\u201d of storage provider \u201cR2\u201d has a \u201c..\u201d" + why},
      {"/./", "", "The path prefix \u201c/./\u201d of storage provider \u201cR2\u201d has a \u201c.\u201d" + why},
      {".well/...", "v1.2/..x/x..", ""},  // dots inside names are names
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix + " | " + c.path_template);
    // Error texts quote the provider's name for a bad prefix and the workflow's name for a bad
    // template, so both need known values; "W" comes from the helper.
    UploadProviderConfigFile provider = provider_with(c.prefix);
    provider.name = "R2";
    auto checked = check_key_segments(provider, workflow_with_upload(c.path_template, "original"));
    if (c.error.empty()) {
      // The streamed error() is evaluated only when the expectation fails, so a successful result
      // is never asked for its error.
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// Letters, digits and - . _ ~ stay as they are, and slashes still separate. Other characters are
// escaped byte by byte in UTF-8, so 图 becomes the three escapes %E5%9B%BE.
TEST(PublicUrlTest, WorkedExamples) {
  struct Case {
    std::string key, path;
  };
  const Case cases[] = {
      {"images/2025/03/07/my photo (1).jpg", "images/2025/03/07/my%20photo%20%281%29.jpg"},
      {"up/a+b&c=d.png", "up/a%2Bb%26c%3Dd.png"},
      {"raw/图.webp", "raw/%E5%9B%BE.webp"},
      {"a//b/x.png", "a/b/x.png"},
      {"~keep-._/x", "~keep-._/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_public_url(provider_with("", "https://cdn.example.com"), c.key),
              "https://cdn.example.com/" + c.path);
  }
}

TEST(PublicUrlTest, BaseIsTrimmedOfWhitespaceAndTrailingSlashes) {
  // Whitespace has to come off before the slashes here, because the base ends in "/// \n".
  EXPECT_EQ(build_public_url(provider_with("", " https://cdn.example.com/// \n"), "a.png"),
            "https://cdn.example.com/a.png");
  // These bytes are UTF-8 for the ideographic space U+3000 and the no-break space U+00A0, so
  // trimming isn't limited to ASCII.
  EXPECT_EQ(build_public_url(provider_with("", "\xe3\x80\x80https://x\xc2\xa0"), "a.png"), "https://x/a.png");
  // A base with nothing left after trimming means that there is no link at all, not a relative
  // one.
  EXPECT_EQ(build_public_url(provider_with("", "   "), "a.png"), std::nullopt);
  EXPECT_EQ(build_public_url(provider_with("", "///"), "a.png"), std::nullopt);
  EXPECT_EQ(build_public_url(provider_with("", ""), "a.png"), std::nullopt);
}

}  // namespace
}  // namespace quenbly::upload
