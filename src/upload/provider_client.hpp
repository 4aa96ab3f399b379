// From a provider record to a ready storage client: the signing region, endpoint and addressing
// style of each provider kind, and the connection test the settings page runs.
#pragma once

#include <expected>
#include <string>

#include "core/records.hpp"
#include "settings/config_records.hpp"
#include "upload/s3_client.hpp"

namespace quenbly::upload {

inline constexpr std::string_view kBucketRequired = "Upload bucket is required";
inline constexpr std::string_view kCredentialsRequired = "Upload credentials are required";
inline constexpr std::string_view kR2StorageDomain = "r2.cloudflarestorage.com";

struct ResolvedS3Config {
  std::string region;    // never empty
  std::string endpoint;  // empty: the service's own endpoint for the region
  bool force_path_style = false;
};

std::expected<ResolvedS3Config, std::string> resolve_s3_config(const settings::UploadProviderConfigFile& provider);

// A new client on every call; it contacts nothing until it is used.
std::expected<S3Client, std::string> build_s3_client(const settings::UploadProviderConfigFile& provider,
                                                     const S3TransportOptions& options = {});

// The checks every use of a provider starts with: a bucket, then both credentials.
std::expected<void, std::string> check_provider_essentials(const settings::UploadProviderConfigFile& provider);

std::expected<UploadProviderConnectionResult, std::string> test_upload_provider_connection(
    const settings::UploadProviderConfigFile& provider, const S3TransportOptions& options = {});

}  // namespace quenbly::upload
