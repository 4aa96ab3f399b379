// A small, strict S3 client over libcurl: SigV4-signed HeadBucket and PutObject (body streamed
// from a file), one connection reused for every request, transient failures retried (once a
// server could not be reached, later requests try only once), a PUT whose answer was lost
// checked with HEAD, and every failure reduced to one of a few fixed classes that carry nothing
// from the service or the secrets.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "upload/sigv4.hpp"

namespace quenbly::upload {

enum class S3Failure {
  ConstructionFailure,  // the request could not be built (bad endpoint, region or header value)
  Timeout,              // connecting took too long, or the transfer stalled
  DispatchFailure,      // not sent, or no response (refused, unreachable, TLS refused)
  ResponseError,        // a response that is not an HTTP answer we can read
  ServiceError,         // the service answered with an error status
  BodyReadFailure,      // the file being sent could not be read to its end
};

// "failed to construct request", "request has timed out", "dispatch failure", "response error",
// "service error"; "IO error" for the file.
std::string_view failure_text(S3Failure failure);

struct S3ClientConfig {
  std::string region;
  SigningCredentials credentials;
  std::string endpoint;  // "http(s)://host[:port][/path]"; empty: https://s3.<region>.amazonaws.com
  bool force_path_style = false;
};

struct S3TransportOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::seconds stall_timeout{30};  // no byte moved in either direction for this long
  int max_attempts = 3;                    // the first try included
  std::chrono::milliseconds retry_base_delay{1'000};
  std::string ca_file;  // extra trust anchors; verification itself is always on
};

// Where a request goes: the bucket in the host name when the style and the name allow it (never
// for an IP address, nor a dotted name over https), otherwise in the path.
struct S3RequestAddress {
  std::string url;
  std::string host_header;    // as sent and signed: host[:port], the scheme's default port left out
  std::string canonical_uri;  // the path exactly as sent, percent-encoded once
};

// Nothing when the request cannot be built: an endpoint without an http(s) scheme, with a user,
// query or fragment, or a region that cannot be part of the default host name.
std::optional<S3RequestAddress> s3_request_address(const S3ClientConfig& config, std::string_view bucket,
                                                   std::optional<std::string_view> key);

// A regular file opened for sending: its length is fixed when it is opened.
class FileBody {
 public:
  static std::expected<FileBody, std::string> open(const std::filesystem::path& path);  // "IO error"
  FileBody(FileBody&& other) noexcept;
  FileBody& operator=(FileBody&&) = delete;
  ~FileBody();

  std::uint64_t size() const { return size_; }
  int descriptor() const { return fd_; }

 private:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

class S3Client {
 public:
  explicit S3Client(S3ClientConfig config, S3TransportOptions options = {});
  ~S3Client();
  S3Client(S3Client&&) noexcept;
  S3Client& operator=(S3Client&&) noexcept;

  const S3ClientConfig& config() const;

  std::expected<void, S3Failure> head_bucket(std::string_view bucket);
  // `content_type` (e.g. "image/jpeg") is stored with the object and signed; empty: none.
  std::expected<void, S3Failure> put_object(std::string_view bucket, std::string_view key, const FileBody& body,
                                            std::string_view content_type = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenbly::upload
