// The upload batch: one client for the whole list, files sent strictly one after another, each
// with the media type of its image, and two progress payloads per file ("uploading", then
// "done" or "error").
#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "settings/config_records.hpp"
#include "upload/s3_client.hpp"

namespace quenbly::upload {

using UploadProgressSink = std::function<void(const UploadProgressPayload&)>;

// Fails only when the batch cannot start (bucket, credentials, provider kind, a "." or ".."
// segment in the key's prefix or template); a failing file is reported through `progress` and
// the batch goes on. Once `stop` is requested no further file starts (the one being sent
// finishes); the files not started get no event at all.
std::expected<void, std::string> upload_batch(const std::vector<UploadTarget>& files,
                                              const settings::UploadProviderConfigFile& provider,
                                              const settings::WorkflowItemFile& workflow,
                                              const UploadProgressSink& progress, std::stop_token stop = {},
                                              const S3TransportOptions& options = {});

}  // namespace quenbly::upload
