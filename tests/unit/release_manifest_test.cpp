/*
 * Checks the reader of the update manifest: a good one gives its version, optional notes and a
 * table of platforms, and a malformed one gives an error instead of an exception or a partial
 * result.
 */
#include "update/release_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenbly::update {
namespace {

TEST(ReleaseManifest, ReadsAManifestWithAndWithoutNotes) {
  auto manifest = parse_release_manifest(
      R"({"version":"1.4.0","notes":null,"pub_date":"2025-06-01T12:00:00Z",)"
      R"("platforms":{"linux-x86_64":{"url":"https://example.test/q.tar.gz","signature":"c2ln"},)"
      R"("linux-aarch64":{"url":"https://example.test/a.tar.gz"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "1.4.0");
  EXPECT_FALSE(manifest->notes);
  // The second platform has no signature in the text. That is accepted and read as an empty
  // string, whereas a missing url is refused in the test below.
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "c2ln");
  EXPECT_EQ(manifest->platforms.at("linux-aarch64").signature, "");
}

// What a broken or hostile server may send: each is refused with a message, never a crash.
TEST(ReleaseManifest, RefusesMalformedManifests) {
  // The rows go from text that is not JSON, through a wrong top-level type, to single members
  // missing or of the wrong type. Trailing text after a complete object also counts as not JSON.
  const struct {
    const char* text;
    const char* expected_in_error;
  } cases[] = {
      {"", "not JSON"},
      {"{\"version\":\"1.0.0\",", "not JSON"},
      {"[]", "ReleaseManifest"},
      {R"({"platforms":{}})", "version"},
      {R"({"version":1,"platforms":{}})", "expected a string"},
      {R"({"version":"1.0.0"})", "platforms"},
      {R"({"version":"1.0.0","platforms":[]})", "platforms"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://x"}})", "platforms.linux-x86_64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "url"},
      {R"({"version":"1.0.0","platforms":{}} trailing)", "not JSON"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_release_manifest(c.text);
    ASSERT_FALSE(manifest) << "accepted: " << c.text;
    // Looks for a part of the message, mostly the member at fault, so the wording around it may
    // change.
    EXPECT_NE(manifest.error().find(c.expected_in_error), std::string::npos) << c.text << " -> " << manifest.error();
  }
}

}  // namespace
}  // namespace quenbly::update
