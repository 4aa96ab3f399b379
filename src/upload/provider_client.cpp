/*
 * Translates a stored provider record into the settings of an S3 client. Resolving picks region,
 * endpoint and addressing style, building adds the credentials, and the connection test runs the
 * essentials check, then both of these, then one request. Each step returns its error text as soon
 * as it fails, so nothing is sent for an incomplete record. Building alone does not check bucket
 * or credentials.
 */
#include "upload/provider_client.hpp"

#include "core/text.hpp"

namespace quenbly::upload {

std::expected<ResolvedS3Config, std::string> resolve_s3_config(const settings::UploadProviderConfigFile& provider) {
  const bool r2 = provider.type == "cloudflare-r2";
  ResolvedS3Config resolved;
  resolved.region =
      is_blank(provider.region) ? (r2 ? "auto" : "us-east-1") : std::string(trim_whitespace(provider.region));

  if (!is_blank(provider.endpoint)) {
    resolved.endpoint = trim_whitespace(provider.endpoint);
  } else if (r2) {
    if (is_blank(provider.account_id)) return std::unexpected("Cloudflare R2 requires accountId or endpoint");
    resolved.endpoint =
        "https://" + std::string(trim_whitespace(provider.account_id)) + "." + std::string(kR2StorageDomain);
  } else if (provider.type == "s3-compatible") {
    return std::unexpected("S3-compatible provider requires an endpoint");
  }

  // The record's own path-style choice counts only for types other than these two.
  if (provider.type == "aws-s3")
    resolved.force_path_style = false;
  else if (r2)
    resolved.force_path_style = true;
  else
    resolved.force_path_style = provider.force_path_style;
  return resolved;
}

std::expected<S3Client, std::string> build_s3_client(const settings::UploadProviderConfigFile& provider,
                                                     const S3TransportOptions& options) {
  auto resolved = resolve_s3_config(provider);
  if (!resolved) return std::unexpected(resolved.error());
  S3ClientConfig config;
  config.region = resolved->region;
  config.credentials.access_key_id = provider.access_key_id;
  config.credentials.secret_access_key = provider.secret_access_key;
  // A blank token stays unset, because the client signs and sends a token header whenever one is
  // present.
  if (!is_blank(provider.session_token)) config.credentials.session_token = provider.session_token;
  config.endpoint = resolved->endpoint;
  config.force_path_style = resolved->force_path_style;
  return S3Client(std::move(config), options);
}

std::expected<void, std::string> check_provider_essentials(const settings::UploadProviderConfigFile& provider) {
  if (is_blank(provider.bucket)) return std::unexpected(std::string(kBucketRequired));
  if (is_blank(provider.access_key_id) || is_blank(provider.secret_access_key))
    return std::unexpected(std::string(kCredentialsRequired));
  return {};
}

std::expected<UploadProviderConnectionResult, std::string> test_upload_provider_connection(
    const settings::UploadProviderConfigFile& provider, const S3TransportOptions& options) {
  if (auto ok = check_provider_essentials(provider); !ok) return std::unexpected(ok.error());
  // Resolved here as well as inside build_s3_client, because the result reports the endpoint and
  // region used.
  auto resolved = resolve_s3_config(provider);
  if (!resolved) return std::unexpected(resolved.error());
  auto client = build_s3_client(provider, options);
  if (!client) return std::unexpected(client.error());
  // HEAD on the bucket exercises address, signature and credentials without touching an object.
  if (auto head = client->head_bucket(trim_whitespace(provider.bucket)); !head)
    return std::unexpected(std::string(failure_text(head.error())));
  return UploadProviderConnectionResult{true, "Connection succeeded", resolved->endpoint, resolved->region};
}

}  // namespace quenbly::upload
