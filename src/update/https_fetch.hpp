// HTTPS GETs for the updater over libcurl: a small text (the release manifest) into memory, and a
// download streamed into an open file with its progress. Only https, also across redirects; the
// server's certificate and name are always verified.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace quenbly::update {

struct HttpsOptions {
  std::string ca_file;                      // replaces the system's trust anchors when set (tests)
  const std::atomic<bool>* stop = nullptr;  // once true, the transfer ends with an error
};

std::expected<std::string, std::string> https_get_text(const std::string& url, const HttpsOptions& options,
                                                       std::size_t max_bytes);

struct DownloadObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> started;  // once, before any bytes
  std::function<void(std::uint64_t byte_count)> received;
};

// Writes the body into `fd` from its current position.
std::expected<void, std::string> https_download_to(const std::string& url, int fd, const HttpsOptions& options,
                                                   const DownloadObserver& observer);

}  // namespace quenbly::update
