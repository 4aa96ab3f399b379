/*
 * Sends a list of files to one bucket and reports on each through the progress callback. The
 * settings are checked and the client is built before the first file, so a failure there returns
 * an error with no progress event. After that, each file is opened, sent and reported in turn, and
 * its failure stays in its own payload.
 */
#include "upload/upload_batch.hpp"

#include <unistd.h>

#include <array>

#include "compressor/format_registry.hpp"
#include "core/text.hpp"
#include "upload/object_keys.hpp"
#include "upload/provider_client.hpp"

namespace quenbly::upload {
namespace {

// The media type of the image in the file, by its first bytes: stored with the object, it lets a
// public link show the image instead of downloading it. Empty for anything else.
std::string_view media_type_of(const FileBody& body) {
  std::array<std::uint8_t, compressor::kSignatureBytes> head{};
  // pread takes an explicit offset and leaves the descriptor's own position alone, so this look at
  // the first bytes does not shift a later sequential read.
  const ssize_t got = ::pread(body.descriptor(), head.data(), head.size(), 0);
  if (got <= 0) return {};
  // A file shorter than the buffer is matched only on the bytes actually read, not on the zero
  // padding.
  const auto* format = compressor::format_of_content(std::span(head).first(static_cast<std::size_t>(got)));
  return format ? format->media_type : std::string_view();
}

}  // namespace

std::expected<void, std::string> upload_batch(const std::vector<UploadTarget>& files,
                                              const settings::UploadProviderConfigFile& provider,
                                              const settings::WorkflowItemFile& workflow,
                                              const UploadProgressSink& progress, std::stop_token stop,
                                              const S3TransportOptions& options) {
  if (auto ok = check_provider_essentials(provider); !ok) return std::unexpected(ok.error());
  if (auto ok = check_key_segments(provider, workflow); !ok) return std::unexpected(ok.error());
  auto client = build_s3_client(provider, options);
  if (!client) return std::unexpected(client.error());
  const std::string bucket(trim_whitespace(provider.bucket));

  for (const UploadTarget& file : files) {
    if (stop.stop_requested()) break;
    // The key is built once and kept in the payload, so the upload, both events and the public URL
    // use the same one.
    UploadProgressPayload payload{file.id, build_object_key(provider, workflow, file), std::nullopt, "uploading",
                                  std::nullopt};
    progress(payload);
    auto body = FileBody::open(file.source_path);
    // A default-constructed expected<void> means success, so only the two failure branches need to
    // assign it.
    std::expected<void, std::string> sent;
    if (!body) {
      sent = std::unexpected(body.error());
    } else if (auto put = client->put_object(bucket, payload.object_key, *body, media_type_of(*body)); !put) {
      sent = std::unexpected(std::string(failure_text(put.error())));
    }
    if (sent) {
      payload.status = "done";
      payload.public_url = build_public_url(provider, payload.object_key);
    } else {
      payload.status = "error";
      payload.error = sent.error();
    }
    progress(payload);
  }
  return {};
}

}  // namespace quenbly::upload
