#include "upload/upload_batch.hpp"

#include "core/text.hpp"
#include "upload/object_keys.hpp"
#include "upload/provider_client.hpp"

namespace quenbly::upload {

std::expected<void, std::string> upload_batch(const std::vector<UploadTarget>& files,
                                              const settings::UploadProviderConfigFile& provider,
                                              const settings::WorkflowItemFile& workflow,
                                              const UploadProgressSink& progress,
                                              const S3TransportOptions& options) {
  if (auto ok = check_provider_essentials(provider); !ok) return std::unexpected(ok.error());
  auto client = build_s3_client(provider, options);
  if (!client) return std::unexpected(client.error());
  const std::string bucket(trim_whitespace(provider.bucket));

  for (const UploadTarget& file : files) {
    UploadProgressPayload payload{file.id, build_object_key(provider, workflow, file), std::nullopt, "uploading", std::nullopt};
    progress(payload);
    auto body = FileBody::open(file.source_path);
    std::expected<void, std::string> sent;
    if (!body) {
      sent = std::unexpected(body.error());
    } else if (auto put = client->put_object(bucket, payload.object_key, *body); !put) {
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
