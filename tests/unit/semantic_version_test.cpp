/*
 * Pins how version text is parsed and ordered. Text goes through parse_semantic_version, whose
 * result holds either a version or an error text, and the parsed values are then compared with <
 * and ==. The refusal cases also fix the exact wording of the error, which quotes the text given.
 */
#include "update/semantic_version.hpp"

#include <gtest/gtest.h>

namespace quenbly::update {
namespace {

SemanticVersion version(const char* text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  // After a failed parse a default version is compared, so the loop goes on and the failure above
  // names the text.
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next, as the versioning rules list them.
  const char* ascending[] = {"0.9.9",      "0.10.0",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
                             "1.0.1",      "1.2.0",        "2.0.0",         "10.0.0"};
  // Neighbours are compared, so the 14 entries give 13 checks.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
}

TEST(SemanticVersion, BuildMetadataAndLeadingVDoNotCount) {
  EXPECT_EQ(version("1.2.3+build.7"), version("1.2.3"));
  EXPECT_EQ(version("v1.2.3"), version("1.2.3"));
  EXPECT_EQ(version("1.2.3-rc.1+linux"), version("1.2.3-rc.1"));
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.-3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                           "1.2.3 ", "one.two.three", "1.2.3-beta!", "99999999999999999999.0.0"}) {
    auto parsed = parse_semantic_version(text);
    ASSERT_FALSE(parsed) << '"' << text << '"';
    EXPECT_EQ(parsed.error(), "invalid version \"" + std::string(text) + "\"");
  }
}

}  // namespace
}  // namespace quenbly::update
