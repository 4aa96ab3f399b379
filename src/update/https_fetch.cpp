/*
 * Fetches a URL over HTTPS with libcurl, either into a string of limited size or into an open file
 * descriptor. Both entry points fill a Transfer, build the handle with new_request, add their own
 * body callback and run perform. The callbacks share that Transfer through libcurl's user
 * pointers; when one stops the transfer it leaves the reason there, and perform reports it in
 * place of libcurl's general error. Transfer and error buffer are declared before the handle so
 * that they outlive it.
 */
#include "update/https_fetch.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "core/file_io.hpp"

namespace quenbly::update {
namespace {

constexpr long kConnectTimeoutSeconds = 20;
constexpr long kStallSeconds = 60;  // a transfer slower than one byte a second this long is abandoned

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

// What the body callbacks need, and why one of them stopped the transfer.
struct Transfer {
  const std::atomic<bool>* stop = nullptr;
  CURL* curl = nullptr;
  std::string* text = nullptr;
  std::size_t max_bytes = 0;
  int fd = -1;
  const DownloadObserver* observer = nullptr;
  bool started = false;
  std::string stop_reason;
};

// Called by libcurl while a transfer runs, also when no data flows.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Without a stop flag the transfer just runs on; a non-zero return makes libcurl abort it.
  if (!transfer.stop || !transfer.stop->load()) return 0;
  transfer.stop_reason = "the transfer was stopped";
  return 1;
}

Curl new_request(const std::string& url, const HttpsOptions& options, Transfer& transfer, char* error_buffer) {
  static std::once_flag once;
  // curl_global_init has to come before the first handle and run once, even when several threads
  // start requests together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Curl curl(curl_easy_init());
  if (!curl) return curl;
  CURL* c = curl.get();
  transfer.curl = c;
  transfer.stop = options.stop;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, at most five, and may lead only to https as well.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  // An HTTP status of 400 or above fails the transfer, so an error page is not taken for the
  // wanted content.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quenbly-updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_stop);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // libcurl calls check_stop only while progress reporting is on, which takes a 0 here.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  return curl;
}

std::expected<void, std::string> perform(CURL* curl, const std::string& url, Transfer& transfer,
                                         const char* error_buffer) {
  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) return {};
  // Checked first because a transfer ended by a callback otherwise shows only as a write or abort
  // error.
  if (!transfer.stop_reason.empty()) return std::unexpected(transfer.stop_reason);
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return std::unexpected("the update server answered HTTP " + std::to_string(status) + " for " + url);
  }
  // libcurl may leave the buffer empty; then the general text for the code is used.
  std::string detail = *error_buffer ? error_buffer : curl_easy_strerror(result);
  return std::unexpected("cannot reach " + url + ": " + detail);
}

std::size_t collect_text(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // The limit is inclusive: with max_bytes 10 and 8 bytes held, 2 more are accepted, while 3 make
  // 11 and end the transfer. Returning less than size is how a write callback reports failure.
  if (transfer.text->size() + size > transfer.max_bytes) {
    transfer.stop_reason = "the answer is larger than " + std::to_string(transfer.max_bytes) + " bytes";
    return 0;
  }
  transfer.text->append(data, size);
  return size;
}

void announce_start(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  curl_off_t length = -1;
  // libcurl gives -1 when the length is not known, which reaches the observer as nullopt.
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.observer->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                         : std::nullopt);
}

std::size_t write_to_file(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  announce_start(transfer);
  // One write may take only a part: if it accepts 10000 of 16000 bytes, the next round writes the
  // other 6000 from there.
  for (std::size_t written = 0; written < size;) {
    ssize_t n = ::write(transfer.fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      transfer.stop_reason = "cannot write the download: " + os_error_text(errno);
      return 0;
    }
    written += static_cast<std::size_t>(n);
  }
  transfer.observer->received(size);
  return size;
}

}  // namespace

std::expected<std::string, std::string> https_get_text(const std::string& url, const HttpsOptions& options,
                                                       std::size_t max_bytes) {
  std::string text;
  Transfer transfer;
  transfer.text = &text;
  transfer.max_bytes = max_bytes;
  char error_buffer[CURL_ERROR_SIZE] = "";
  Curl curl = new_request(url, options, transfer, error_buffer);
  if (!curl) return std::unexpected(std::string("cannot start an HTTPS request"));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect_text);
  auto done = perform(curl.get(), url, transfer, error_buffer);
  if (!done) return std::unexpected(done.error());
  return text;
}

// The descriptor stays the caller's: it is not closed here, and after a failure it may hold part
// of the body.
std::expected<void, std::string> https_download_to(const std::string& url, int fd, const HttpsOptions& options,
                                                   const DownloadObserver& observer) {
  Transfer transfer;
  transfer.fd = fd;
  transfer.observer = &observer;
  char error_buffer[CURL_ERROR_SIZE] = "";
  Curl curl = new_request(url, options, transfer, error_buffer);
  if (!curl) return std::unexpected(std::string("cannot start an HTTPS request"));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_to_file);
  auto done = perform(curl.get(), url, transfer, error_buffer);
  if (!done) return done;
  announce_start(transfer);  // an empty body never reached the write callback
  return {};
}

}  // namespace quenbly::update
