// The upload batch: one client for the whole list, files sent strictly one after another, each
// with the media type of its image, and two progress payloads per file ("uploading", then
// "done" or "error").
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "settings/config_records.hpp"
#include "upload/s3_client.hpp"

namespace quenbly::upload {

using UploadProgressSink = std::function<void(const UploadProgressPayload&)>;

// Fails only when the batch cannot start (bucket, credentials, provider kind, a "." or ".."
// segment in the key's prefix or template); a failing file is
// reported through `progress` and the batch goes on.
std::expected<void, std::string> upload_batch(const std::vector<UploadTarget>& files,
                                              const settings::UploadProviderConfigFile& provider,
                                              const settings::WorkflowItemFile& workflow,
                                              const UploadProgressSink& progress,
                                              const S3TransportOptions& options = {});

}  // namespace quenbly::upload
