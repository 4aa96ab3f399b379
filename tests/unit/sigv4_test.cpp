// Signing checked byte for byte against the published AWS test suite and the S3 worked examples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/skip_or_fail.hpp"
#include "core/json_fields.hpp"
#include "upload/digest.hpp"
#include "upload/percent_encoding.hpp"
#include "upload/sigv4.hpp"

namespace quenbly::upload {
namespace {

namespace fs = std::filesystem;

const fs::path kVectors = fs::path(QUENBLY_SHARED_DIR) / "s3-sigv4-vectors";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits without decoding, at the first '=' of each item, so a value may itself contain '='. An
// item without '=' gets an empty value: "a=1&b" gives a with "1" and b with "".
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::string_view item = query.substr(0, query.find('&'));
    // Drops the item and the '&' after it. The last item has no '&', so the length is capped: with
    // "b" left, 2 would be asked for but only 1 byte remains.
    query.remove_prefix(std::min(query.size(), item.size() + 1));
    auto eq = item.find('=');
    if (eq == std::string_view::npos)
      pairs.emplace_back(item, "");
    else
      pairs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  return pairs;
}

// A raw request of the suite: "METHOD PATH[?QUERY] HTTP/1.1", "Name:value" lines, blank line, body.
// Paths and queries are written unencoded (spaces, UTF-8), exactly as a client would hold them.
SignableRequest parse_raw_request(const std::string& raw) {
  std::istringstream in(raw);
  std::string line;
  std::getline(in, line);
  SignableRequest request;
  request.method = line.substr(0, line.find(' '));
  // The end is found from the right, since an unencoded target may contain spaces. In "GET /a
  // b?x=1 HTTP/1.1" the method takes 3 characters and the marker is at 12, so 12 - 3 - 1 = 8
  // characters are taken: "/a b?x=1".
  std::string target = line.substr(request.method.size() + 1, line.rfind(" HTTP/") - request.method.size() - 1);
  auto question = target.find('?');
  // Without a '?' the position is npos and the whole target is the path.
  request.canonical_uri = percent_encode_path(target.substr(0, question));
  if (question != std::string::npos) request.query = parse_query(target.substr(question + 1));
  // Stops at the blank line, or at the end of the text when a request has none. Values, their
  // spaces and repeated names are handed on untouched, so sign_request has to bring them into
  // canonical form.
  while (std::getline(in, line) && !line.empty()) {
    auto colon = line.find(':');
    request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  // What is left after the headers is the body. An empty body is hashed as well, as the signature
  // needs a payload hash either way.
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  request.payload_hash = sha256_hex(body);
  return request;
}

TEST(SigV4Test, MatchesTheAwsSignatureTestSuite) {
  const fs::path suite = kVectors / "aws-sig-v4-test-suite";
  if (!fs::exists(suite)) QUENBLY_SKIP_OR_FAIL("signature test suite not found at " << suite);
  const SigningCredentials credentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", {}};
  const SigningScope scope{"20150830T123600Z", "us-east-1", "service"};
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(suite)) {
    if (entry.path().extension() != ".req") continue;
    const std::string name = entry.path().stem().string();
    // post-sts-header-before signs x-amz-security-token as S3 requires.
    // S3 never normalises paths (only the space case applies to it), and obs-fold header lines
    // are never produced by an HTTP/1.1 client.
    if (entry.path().parent_path().parent_path().filename() == "normalize-path" && name != "get-space") continue;
    if (name == "get-header-value-multiline") continue;
    SCOPED_TRACE(name);
    // The expected results share the request's stem: get-space.req is checked against
    // get-space.creq, get-space.sts and get-space.authz.
    const fs::path base = entry.path().parent_path() / name;
    SignedRequestParts parts = sign_request(parse_raw_request(read_text(entry.path())), scope, credentials);
    // Compared in the order in which signing builds them, each from the one before, so the first
    // mismatch shows the step that went wrong.
    EXPECT_EQ(parts.canonical_request, read_text(base.string() + ".creq"));
    EXPECT_EQ(parts.string_to_sign, read_text(base.string() + ".sts"));
    EXPECT_EQ(parts.authorization, read_text(base.string() + ".authz"));
    ++checked;
  }
  // A suite folder that exists but holds few requests would otherwise pass with next to nothing
  // compared.
  EXPECT_GE(checked, 20);
}

TEST(SigV4Test, MatchesTheS3WorkedExamples) {
  const fs::path file = kVectors / "s3-doc-examples.json";
  if (!fs::exists(file)) QUENBLY_SKIP_OR_FAIL("S3 signing examples not found at " << file);
  const Json doc = Json::parse(read_text(file));
  const SigningCredentials credentials{doc["access_key_id"], doc["secret_access_key"], {}};
  const SigningScope scope{doc["amz_date"], doc["region"], doc["service"]};
  for (const Json& example : doc["examples"]) {
    SCOPED_TRACE(example["name"].get<std::string>());
    const Json& raw = example["request"];
    SignableRequest request;
    request.method = raw["method"];
    request.canonical_uri = percent_encode_path(raw["path"].get<std::string>());
    for (const auto& [name, value] : raw["headers"].items()) request.headers.emplace_back(name, value);
    // An example with an expiry carries its signature in the URL. X-Amz-Signature is left out of
    // the query below because it is the result of signing it.
    if (raw.contains("expires")) {
      // Query-string signing: the signature's own parameters are part of the canonical query.
      request.query = {{"X-Amz-Algorithm", std::string(kSigningAlgorithm)},
                       {"X-Amz-Credential", credentials.access_key_id + "/" + credential_scope(scope)},
                       {"X-Amz-Date", scope.amz_date},
                       {"X-Amz-Expires", std::to_string(raw["expires"].get<int>())},
                       {"X-Amz-SignedHeaders", "host"}};
      request.payload_hash = "UNSIGNED-PAYLOAD";
    } else {
      request.query = parse_query(raw["query"].get<std::string>());
      // Taken from the example's own header and not computed, so the body is not needed here.
      request.payload_hash = raw["headers"]["x-amz-content-sha256"];  // the streaming seed signs its marker
    }
    SignedRequestParts parts = sign_request(request, scope, credentials);
    EXPECT_EQ(parts.canonical_request, example["canonical_request"]);
    EXPECT_EQ(parts.string_to_sign, example["string_to_sign"]);
    EXPECT_EQ(parts.signature, example["signature"]);
    if (example.contains("authorization")) {
      // The reference pages write the header without spaces after the commas.
      std::string compact = parts.authorization;
      // Erases the space and keeps the comma, then searches again from the start; each pass
      // removes one match, so the loop ends.
      for (auto at = compact.find(", "); at != std::string::npos; at = compact.find(", ")) compact.erase(at + 1, 1);
      EXPECT_EQ(compact, example["authorization"]);
    }
  }
}

TEST(SigV4Test, FormatsTheRequestTimeInUtc) {
  using namespace std::chrono;
  // Adding hours and minutes to a day gives a time of 12:36, and the seconds are written out as
  // 00.
  EXPECT_EQ(format_amz_date(sys_days{2015y / 8 / 30} + 12h + 36min), "20150830T123600Z");
}

TEST(PercentEncodingTest, KeepsOnlyUnreservedBytesAndOptionallySlashes) {
  // Encoding works on bytes, so é, two bytes in UTF-8, becomes %C3%A9. The slash is encoded here
  // but kept by the path form below, which also leaves "//" and ".." as they are.
  EXPECT_EQ(percent_encode("a b/c~-._+é"), "a%20b%2Fc~-._%2B%C3%A9");
  EXPECT_EQ(percent_encode_path("/a//b/../c d"), "/a//b/../c%20d");
}

}  // namespace
}  // namespace quenbly::upload
