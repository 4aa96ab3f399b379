/*
 * Checks how an upload provider's stored settings become an S3 configuration, and which faults the
 * connection test reports before it sends anything. Both halves work from tables: a complete
 * provider is built for a type, one or a few fields are changed, and the resolved values or the
 * exact error text are compared. The expected messages are compared whole, so rewording one in the
 * code means changing it here too.
 */
#include <gtest/gtest.h>

#include "upload/provider_client.hpp"

namespace quenbly::upload {
namespace {

using settings::UploadProviderConfigFile;

// Fills in the bucket and both credentials, so that a case fails for the field it changes and not
// for a missing one. Region, endpoint, account and path style keep the defaults of the struct.
UploadProviderConfigFile provider(std::string type) {
  UploadProviderConfigFile p;
  p.id = "p";
  p.name = "P";
  p.type = std::move(type);
  p.bucket = "bucket";
  p.access_key_id = "AKID";
  p.secret_access_key = "secret";
  return p;
}

TEST(ResolveS3ConfigTest, RegionEndpointAndPathStylePerKind) {
  struct Case {
    const char* label;
    UploadProviderConfigFile provider;
    std::string region, endpoint;
    bool path_style;
  };
  // Takes the provider by value and returns the changed copy, which lets each table row be written
  // as one expression. The second parameter is auto because each lambda has a type of its own.
  auto with = [](UploadProviderConfigFile p, auto change) {
    change(p);
    return p;
  };
  // The path-style flag is set against the expected result where the kind decides it: R2 gives
  // true although the row says false, and AWS gives false although the row says true. Other kinds
  // keep the flag. Without a region R2 falls back to auto and the rest to us-east-1. Types are
  // compared with case, so AWS-S3 is handled as a generic kind.
  const Case cases[] = {
      {"r2 account endpoint",
       with(provider("cloudflare-r2"),
            [](auto& p) {
              p.account_id = "  acc123 ";
              p.force_path_style = false;
            }),
       "auto", "https://acc123.r2.cloudflarestorage.com", true},
      {"r2 explicit endpoint",
       with(provider("cloudflare-r2"),
            [](auto& p) {
              p.endpoint = " https://e.example ";
              p.region = "weur";
            }),
       "weur", "https://e.example", true},
      {"aws defaults", with(provider("aws-s3"), [](auto& p) { p.force_path_style = true; }), "us-east-1", "", false},
      {"aws endpoint trimmed",
       with(provider("aws-s3"),
            [](auto& p) {
              p.endpoint = "\thttps://s3.example\n";
              p.region = " eu-west-1 ";
            }),
       "eu-west-1", "https://s3.example", false},
      {"compatible keeps flag",
       with(provider("s3-compatible"),
            [](auto& p) {
              p.endpoint = "http://h:9000";
              p.force_path_style = false;
            }),
       "us-east-1", "http://h:9000", false},
      {"other case is generic", with(provider("AWS-S3"), [](auto& p) { p.force_path_style = true; }), "us-east-1", "",
       true},
      {"unknown kind needs no endpoint", with(provider("minio"), [](auto& p) { p.force_path_style = false; }),
       "us-east-1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto resolved = resolve_s3_config(c.provider);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->region, c.region);
    EXPECT_EQ(resolved->endpoint, c.endpoint);
    EXPECT_EQ(resolved->force_path_style, c.path_style);
  }
}

TEST(ResolveS3ConfigTest, KindsThatNeedAnEndpointSayWhich) {
  auto r2 = provider("cloudflare-r2");
  // Spaces alone count as no value, because the account is trimmed before it is looked at.
  r2.account_id = "  ";
  EXPECT_EQ(resolve_s3_config(r2).error(), "Cloudflare R2 requires accountId or endpoint");
  auto compatible = provider("s3-compatible");
  compatible.endpoint = "   ";
  EXPECT_EQ(resolve_s3_config(compatible).error(), "S3-compatible provider requires an endpoint");
}

TEST(ConnectionTestTest, ChecksRunInOrderBeforeAnyRequest) {
  struct Case {
    const char* label;
    UploadProviderConfigFile provider;
    std::string error;
  };
  auto with = [](UploadProviderConfigFile p, auto change) {
    change(p);
    return p;
  };
  // The first row blanks the bucket and both credentials, yet the bucket alone is reported, which
  // fixes the order. Credentials come next, then the endpoint, and last the building of the
  // request, where a bad scheme, user info in the address, a line break or a slash in the region
  // all end in the same message.
  const Case cases[] = {
      {"bucket first",
       with(provider("s3-compatible"),
            [](auto& p) {
              p.bucket = " ";
              p.access_key_id = "";
              p.secret_access_key = "";
            }),
       "Upload bucket is required"},
      {"blank access key", with(provider("s3-compatible"), [](auto& p) { p.access_key_id = " \t"; }),
       "Upload credentials are required"},
      {"blank secret", with(provider("s3-compatible"), [](auto& p) { p.secret_access_key = "\n"; }),
       "Upload credentials are required"},
      {"endpoint after credentials", with(provider("s3-compatible"), [](auto& p) { p.endpoint = "   "; }),
       "S3-compatible provider requires an endpoint"},
      {"no scheme is never guessed",
       with(provider("s3-compatible"), [](auto& p) { p.endpoint = "s3.example.com:9000"; }),
       "failed to construct request"},
      {"only http and https", with(provider("s3-compatible"), [](auto& p) { p.endpoint = "ftp://s3.example.com"; }),
       "failed to construct request"},
      {"no credentials in the endpoint",
       with(provider("s3-compatible"), [](auto& p) { p.endpoint = "https://u:pw@s3.example.com"; }),
       "failed to construct request"},
      {"a line break cannot add a header",
       with(provider("s3-compatible"),
            [](auto& p) {
              // The endpoint is well formed here, so the refusal can come from the access key
              // alone. A carriage return and line feed end a header line in HTTP, and the text
              // after them would be read as a header of its own.
              p.endpoint = "http://127.0.0.1:9";
              p.access_key_id = "AKID\r\nX-Evil: 1";
            }),
       "failed to construct request"},
      {"region is part of the default host", with(provider("aws-s3"), [](auto& p) { p.region = "evil.example/x"; }),
       "failed to construct request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = test_upload_provider_connection(c.provider);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace quenbly::upload
