/*
 * Sends signed S3 requests over one reused curl handle. A request is turned into an address, then
 * signed and performed once per attempt; the outcome of an attempt decides whether to stop, wait
 * and retry, or ask the service if an upload arrived although its answer was lost. An upload's
 * file is read twice, first for its digests and then for sending, so it must stay unchanged until
 * the call returns. Whether the server could be reached is remembered across requests of the same
 * client and shortens later retries.
 */
#include "upload/s3_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "upload/digest.hpp"
#include "upload/percent_encoding.hpp"

namespace quenbly::upload {
namespace {

// The payload hash of the HEAD requests, which carry no body but still sign a hash.
constexpr std::string_view kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Serves both as the hashing buffer and as curl's upload buffer.
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
constexpr std::uint64_t kExpectContinueThreshold = 1024 * 1024;
constexpr auto kMaxRetryDelay = std::chrono::seconds(20);

// Error codes that mean "slow down" or "try again" even when the status alone does not say so.
constexpr std::string_view kRetryableCodes[] = {"Throttling",
                                                "ThrottlingException",
                                                "ThrottledException",
                                                "RequestThrottledException",
                                                "TooManyRequestsException",
                                                "ProvisionedThroughputExceededException",
                                                "TransactionInProgressException",
                                                "RequestLimitExceeded",
                                                "BandwidthLimitExceeded",
                                                "LimitExceededException",
                                                "RequestThrottled",
                                                "SlowDown",
                                                "PriorRequestNotComplete",
                                                "EC2ThrottledException",
                                                "RequestTimeout",
                                                "RequestTimeoutException"};

void init_curl_once() {
  // curl's global setup has to come before the first handle; the flag makes concurrent first
  // clients wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_control_character(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Guards the region, which is pasted into a host name: a dot, slash or '@' there would send
// requests to a different host.
bool is_host_label_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool looks_like_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  // Digits and dots are enough, no real address is parsed; so a bucket named "12345" also counts
  // and is addressed in the path.
  return !host.empty() &&
         std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// A bucket that can be the first labels of a host name; others are addressed in the path. Over
// https a dotted name would not match the service's wildcard certificate.
bool is_virtual_hostable_bucket(std::string_view bucket, bool https) {
  if (bucket.size() < 3 || bucket.size() > 63 || looks_like_ip_address(bucket)) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(bucket.front()) || !alnum(bucket.back())) return false;
  for (std::size_t i = 0; i < bucket.size(); ++i) {
    char c = bucket[i];
    if (alnum(c) || c == '-') continue;
    // The first and last characters are known to be alphanumeric, so i - 1 and i + 1 stay in range
    // at a dot. Over http "my.bucket" passes, while "a..b", "a-.b" and "a.-b" do not.
    if (c == '.' && !https && bucket[i - 1] != '.' && bucket[i - 1] != '-' && bucket[i + 1] != '-') continue;
    return false;
  }
  return true;
}

struct Endpoint {
  std::string scheme;     // "http" or "https"
  std::string host;       // IPv6 in brackets
  std::string port;       // empty: the scheme's default
  std::string base_path;  // without a trailing '/'
};

// Nothing when the part is absent. curl allocates the text, so it is copied and then released with
// curl_free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// Only http and https, with no user name, password, query or fragment; a scheme is never guessed.
std::optional<Endpoint> parse_endpoint(const S3ClientConfig& config) {
  if (config.endpoint.empty()) {
    // Without an endpoint the region alone makes the host: "eu-west-1" gives
    // "s3.eu-west-1.amazonaws.com".
    if (!is_host_label_text(config.region)) return std::nullopt;
    return Endpoint{"https", "s3." + config.region + ".amazonaws.com", "", ""};
  }
  if (has_control_character(config.endpoint)) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // With flags 0 curl refuses text without a scheme instead of assuming one.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, config.endpoint.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Endpoint endpoint;
  endpoint.scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  if (endpoint.scheme != "http" && endpoint.scheme != "https") return std::nullopt;
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD) ||
      url_part(url.get(), CURLUPART_QUERY) || url_part(url.get(), CURLUPART_FRAGMENT))
    return std::nullopt;
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  endpoint.host = *host;
  endpoint.port = url_part(url.get(), CURLUPART_PORT).value_or("");
  if ((endpoint.scheme == "http" && endpoint.port == "80") || (endpoint.scheme == "https" && endpoint.port == "443"))
    endpoint.port.clear();
  // curl reports "/" when no path is given; stripping leaves "", and "/store/" becomes "/store",
  // ready for "/" plus the next part.
  endpoint.base_path = url_part(url.get(), CURLUPART_PATH).value_or("");
  while (endpoint.base_path.ends_with('/')) endpoint.base_path.pop_back();
  return endpoint;
}

}  // namespace

// For bucket "media", key "a b.txt" and region us-east-1, virtual hosting gives host
// "media.s3.us-east-1.amazonaws.com" and path "/a%20b.txt"; path style gives
// "s3.us-east-1.amazonaws.com" and "/media/a%20b.txt".
std::optional<S3RequestAddress> s3_request_address(const S3ClientConfig& config, std::string_view bucket,
                                                   std::optional<std::string_view> key) {
  auto endpoint = parse_endpoint(config);
  if (!endpoint || bucket.empty()) return std::nullopt;
  bool virtual_hosted = !config.force_path_style && !looks_like_ip_address(endpoint->host) &&
                        is_virtual_hostable_bucket(bucket, endpoint->scheme == "https");
  S3RequestAddress target;
  target.host_header = (virtual_hosted ? std::string(bucket) + "." : "") + endpoint->host +
                       (endpoint->port.empty() ? "" : ":" + endpoint->port);
  target.canonical_uri = endpoint->base_path;
  if (!virtual_hosted) target.canonical_uri += "/" + percent_encode(bucket);
  if (key) target.canonical_uri += "/" + percent_encode_path(*key);
  // A virtual-hosted bucket request without key or base path would otherwise have an empty path.
  if (target.canonical_uri.empty()) target.canonical_uri = "/";
  // The URL is built from the very strings that get signed; encoding it separately could make the
  // signature disagree with what is sent.
  target.url = endpoint->scheme + "://" + target.host_header + target.canonical_uri;
  return target;
}

namespace {

// Reads the body with pread, so every attempt (and any rewind curl asks for) starts where it should.
struct BodyCursor {
  const FileBody* body = nullptr;
  std::uint64_t offset = 0;
  // Set by read_body so the failure is blamed on the file, since curl itself only reports an
  // aborted transfer.
  bool failed = false;
};

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* cursor = static_cast<BodyCursor*>(user);
  std::uint64_t left = cursor->body->size() - cursor->offset;
  // Never reads past the size measured at open, so a file that grows meanwhile cannot exceed the
  // announced length.
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
  // Zero tells curl that the body is complete.
  if (wanted == 0) return 0;
  for (;;) {
    ssize_t n = ::pread(cursor->body->descriptor(), buffer, wanted, static_cast<off_t>(cursor->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // an error, or the file shrank after it was measured
      cursor->failed = true;
      return CURL_READFUNC_ABORT;
    }
    cursor->offset += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

// curl calls this when it must send the body again from an earlier point, for example after a
// reused connection turned out to be dead.
int seek_body(void* user, curl_off_t offset, int origin) {
  auto* cursor = static_cast<BodyCursor*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > cursor->body->size())
    return CURL_SEEKFUNC_FAIL;
  cursor->offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Keeps the start of an error answer, only to recognise throttling codes; never shown anywhere.
std::size_t collect_response(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  // With 65'000 bytes kept and 1'000 arriving, 536 are appended, and nothing from then on.
  body->append(data, std::min(n, kErrorBodyLimit - std::min(kErrorBodyLimit, body->size())));
  // The full count is returned even when part was dropped; a smaller number would make curl abort
  // the transfer.
  return n;
}

struct BodyDigests {
  std::string sha256_hex;  // signs the payload
  std::string md5_hex;     // the ETag the service gives a single-part upload
};

// Feeds both digests in one pass with a fixed buffer, so memory use does not grow with the file.
// An empty file skips the loop and gets the digests of no data.
std::expected<BodyDigests, S3Failure> hash_file(const FileBody& body) {
  DigestStream sha256(DigestAlgorithm::Sha256), md5(DigestAlgorithm::Md5);
  std::vector<std::uint8_t> buffer(kReadChunk);
  std::uint64_t offset = 0;
  while (offset < body.size()) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), body.size() - offset));
    ssize_t n = ::pread(body.descriptor(), buffer.data(), wanted, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // End of file before the measured size means the file shrank, so the digests would describe a
    // body that can no longer be sent.
    if (n <= 0) return std::unexpected(S3Failure::BodyReadFailure);
    sha256.update({buffer.data(), static_cast<std::size_t>(n)});
    md5.update({buffer.data(), static_cast<std::size_t>(n)});
    offset += static_cast<std::uint64_t>(n);
  }
  return BodyDigests{sha256.finish_hex(), md5.finish_hex()};
}

// Keeps the ETag of the answer's header lines, without its quotes, lower-cased.
std::size_t collect_etag(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  std::string_view line(data, n);
  constexpr std::string_view kName = "etag:";
  // Header names arrive in any case, so the line's side is lower-cased before comparing; a line
  // that is nothing but the name is ignored.
  if (line.size() > kName.size() && std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    // The value is normalised to match finish_hex: `ETag: "9B2C"` becomes `9b2c`. A later ETag
    // line replaces an earlier one.
    std::string value;
    for (char c : line.substr(kName.size()))
      if (c != '"' && c != ' ' && c != '\t' && c != '\r' && c != '\n')
        value += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *static_cast<std::string*>(user) = std::move(value);
  }
  return n;
}

// A plain text search rather than XML parsing; a missing or cut-off element counts as not
// retryable.
bool names_retryable_code(std::string_view error_body) {
  auto start = error_body.find("<Code>");
  if (start == std::string_view::npos) return false;
  // Skips the 6 characters of "<Code>".
  start += 6;
  auto end = error_body.find("</Code>", start);
  if (end == std::string_view::npos) return false;
  std::string_view code = error_body.substr(start, end - start);
  return std::find(std::begin(kRetryableCodes), std::end(kRetryableCodes), code) != std::end(kRetryableCodes);
}

struct Outcome {
  std::expected<void, S3Failure> result;
  // Looked at only when `result` is a failure.
  bool retryable = false;
  bool unreachable = false;  // no connection could be made: refused, unresolved, or connecting timed out
  bool answer_lost = false;  // the whole body went out, then no answer came
  std::string etag{};        // of an answer
};

Outcome classify_transport_error(CURLcode code, bool body_failed) {
  // Must come first: the abort caused by a failed file read would otherwise fall to the default
  // case and be reported as a dispatch failure.
  if (body_failed) return {std::unexpected(S3Failure::BodyReadFailure), false};
  switch (code) {
    // Covers both a connection that took too long and a transfer that stalled.
    case CURLE_OPERATION_TIMEDOUT:
      return {std::unexpected(S3Failure::Timeout), true};
    case CURLE_URL_MALFORMAT:
      return {std::unexpected(S3Failure::ConstructionFailure), false};
    case CURLE_UNSUPPORTED_PROTOCOL:  // the scheme was checked already: this is an HTTP/0.9-like answer
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
      return {std::unexpected(S3Failure::ResponseError), false};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
      return {std::unexpected(S3Failure::DispatchFailure), true};
    default:  // certificate refused, out of memory, ...: not worth another try
      return {std::unexpected(S3Failure::DispatchFailure), false};
  }
}

Outcome classify_status(long status, std::string_view error_body) {
  if (status >= 200 && status < 300) return {{}, false};
  // The body is searched because a 400 can carry "RequestTimeout", which deserves another try.
  // Redirects are not followed, so a 3xx also ends here as a service error.
  bool retryable = status == 429 || status == 500 || status == 502 || status == 503 || status == 504 ||
                   names_retryable_code(error_body);
  return {std::unexpected(S3Failure::ServiceError), retryable};
}

}  // namespace

std::string_view failure_text(S3Failure failure) {
  switch (failure) {
    case S3Failure::ConstructionFailure:
      return "failed to construct request";
    case S3Failure::Timeout:
      return "request has timed out";
    case S3Failure::DispatchFailure:
      return "dispatch failure";
    case S3Failure::ResponseError:
      return "response error";
    case S3Failure::ServiceError:
      return "service error";
    case S3Failure::BodyReadFailure:
      return "IO error";
  }
  return "dispatch failure";
}

std::expected<FileBody, std::string> FileBody::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("IO error");
  struct stat info {};
  // The size is taken from the open descriptor, so it belongs to this file even if the path is
  // replaced later. Directories, pipes and devices are refused because their size does not tell
  // how many bytes can be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected("IO error");
  }
  return FileBody(fd, static_cast<std::uint64_t>(info.st_size));
}

// The source gives up its descriptor; otherwise both destructors would close it.
FileBody::FileBody(FileBody&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

// One curl handle serves all requests, which lets them share a connection; curl forbids using a
// handle from two threads at once, so neither may a client be.
struct S3Client::Impl {
  S3ClientConfig config;
  S3TransportOptions options;
  CURL* curl = nullptr;
  std::mt19937_64 jitter{std::random_device{}()};

  Impl(S3ClientConfig c, S3TransportOptions o) : config(std::move(c)), options(std::move(o)) {
    init_curl_once();
    // Can be null when curl fails; send then answers with a construction failure.
    curl = curl_easy_init();
  }
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }

  // Method, bucket, key and content type are views and the body is a plain pointer, so the caller
  // keeps all of them alive until send returns.
  struct Request {
    std::string_view method;
    std::string_view bucket;
    std::optional<std::string_view> key;
    const FileBody* body = nullptr;
    std::string payload_hash;
    std::string_view content_type;  // empty: none sent
    std::string body_md5;           // of a PUT's body: recognises the object if the answer is lost
  };

  // Runs attempts until one succeeds, one fails for good, or the limit is reached. With a limit of
  // 3 there are waits after attempts 1 and 2 and none after the last; even a limit of 0 makes one
  // attempt.
  std::expected<void, S3Failure> send(const Request& request) {
    if (!curl) return std::unexpected(S3Failure::ConstructionFailure);
    auto target = s3_request_address(config, request.bucket, request.key);
    if (!target) return std::unexpected(S3Failure::ConstructionFailure);
    // Once the server could not be reached, every further request of the batch tries once: a
    // gone server fails the rest quickly, each with its own error, and one that is back answers.
    const int max_attempts = server_unreachable ? 1 : options.max_attempts;
    Outcome outcome;
    for (int attempt = 1;; ++attempt) {
      // Signing happens inside each attempt, so a retry after a long wait carries a fresh date.
      outcome = attempt_once(request.method, *target, request.body, request.payload_hash, request.content_type);
      note_reachability(outcome);
      // Asked before the retry decision, so even the last attempt can turn into a success, and an
      // object that has arrived is not sent again.
      if (!outcome.result && outcome.answer_lost && !request.body_md5.empty() &&
          holds_object(*target, request.body_md5))
        return {};
      if (outcome.result || !outcome.retryable || attempt >= max_attempts) break;
      std::this_thread::sleep_for(backoff(attempt));
    }
    return outcome.result;
  }

  // A service error is still an answer, so it clears the flag. Other failures, such as a stall
  // after connecting, say nothing certain and leave it as it was.
  void note_reachability(const Outcome& outcome) {
    if (outcome.unreachable)
      server_unreachable = true;
    else if (outcome.result || outcome.result.error() == S3Failure::ServiceError)
      server_unreachable = false;
  }

  // Whether the object at `target` is the body whose answer was lost: the service may have
  // stored it just before the connection died. A HEAD request, tried once.
  bool holds_object(const S3RequestAddress& target, const std::string& body_md5) {
    Outcome head = attempt_once("HEAD", target, nullptr, std::string(kEmptyPayloadHash), {});
    // If this HEAD cannot connect, the flag affects later requests only: send fixed its attempt
    // limit before the loop.
    note_reachability(head);
    // Equality proves the upload arrived. An ETag that is not the plain MD5 of the body simply
    // does not match, and the normal retry rules apply.
    return head.result && head.etag == body_md5;
  }

  // Full jitter: a random wait up to base * 2^(attempt-1), capped.
  std::chrono::milliseconds backoff(int attempt) {
    // With a base of 500 ms the ceiling is 500 for attempt 1, 2'000 for attempt 3, and for attempt
    // 7 the 32'000 is cut to 20'000. The limit of 16 keeps the shift inside 32 bits.
    double ceiling =
        static_cast<double>(options.retry_base_delay.count()) * static_cast<double>(1u << std::min(attempt - 1, 16));
    ceiling = std::min(ceiling, static_cast<double>(std::chrono::milliseconds(kMaxRetryDelay).count()));
    std::uniform_real_distribution<double> share(0.0, 1.0);
    return std::chrono::milliseconds(static_cast<long long>(ceiling * share(jitter)));
  }

  Outcome attempt_once(std::string_view method, const S3RequestAddress& target, const FileBody* body,
                       const std::string& payload_hash, std::string_view content_type) {
    SignableRequest request;
    request.method = std::string(method);
    request.canonical_uri = target.canonical_uri;
    request.payload_hash = payload_hash;
    // The order matters: the signing scope below takes the date from index 2, so a new header
    // belongs after these three.
    request.headers = {{"host", target.host_header},
                       {"x-amz-content-sha256", payload_hash},
                       {"x-amz-date", format_amz_date(std::chrono::system_clock::now())}};
    if (config.credentials.session_token)
      request.headers.emplace_back("x-amz-security-token", *config.credentials.session_token);
    // Signed, so nothing on the way can change how the object is served.
    if (!content_type.empty()) request.headers.emplace_back("content-type", std::string(content_type));
    const SigningScope scope{request.headers[2].second, config.region, "s3"};
    SignedRequestParts signed_parts = sign_request(request, scope, config.credentials);
    // Added after signing, because the signature cannot cover the header that contains it.
    request.headers.emplace_back("authorization", signed_parts.authorization);

    // A line break in any value would split one header into two.
    struct HeaderList {
      // The list must outlive the transfer, since curl keeps only a pointer to it; the destructor
      // frees it on every return path.
      curl_slist* list = nullptr;
      ~HeaderList() { curl_slist_free_all(list); }
    } headers;
    for (const auto& [name, value] : request.headers) {
      if (has_control_character(value)) return {std::unexpected(S3Failure::ConstructionFailure), false};
      std::string line = name + ": " + value;
      // curl copies the text, so `line` may go out of scope.
      headers.list = curl_slist_append(headers.list, line.c_str());
    }
    // A name with nothing after the colon removes the header curl would add by itself; "Expect:"
    // below works the same way.
    headers.list = curl_slist_append(headers.list, "Accept:");  // curl's "*/*" says nothing useful
    // Waiting for "100 Continue" pays off only when a refusal saves sending a large body.
    if (!body || body->size() < kExpectContinueThreshold) headers.list = curl_slist_append(headers.list, "Expect:");

    // A new cursor for each attempt, so a retry sends the file from byte 0.
    BodyCursor cursor{body, 0, false};
    std::string error_body;
    std::string etag;
    curl_easy_reset(curl);  // keeps the open connection; clears every option of the previous request
    curl_easy_setopt(curl, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // keys keep "//" and ".." as written
    // The signature covers host and path, so it would not be valid at a redirect's target.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Together with the next option, aborts when less than 1 byte per second moves for the stall
    // time. There is no limit on the whole transfer, so a slow but steady upload may take as long
    // as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes this one in seconds, unlike the connect timeout in milliseconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "quenbly");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_response);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &error_body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_etag);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &etag);
    // curl learns the method only through this choice: NOBODY sends HEAD and UPLOAD sends PUT. Any
    // other method would be signed under its own name but sent as PUT.
    if (method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      // Announces the length up front; without it curl would send the body in chunked encoding.
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
      curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
      curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seek_body);
      curl_easy_setopt(curl, CURLOPT_SEEKDATA, &cursor);
      curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kReadChunk));
    }
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
      Outcome failed = classify_transport_error(code, cursor.failed);
      curl_off_t connected_after = 0, sent = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_after);
      curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
      // A timeout alone is ambiguous; only one with no recorded connect time counts as never
      // having connected.
      failed.unreachable = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                           (code == CURLE_OPERATION_TIMEDOUT && connected_after == 0);
      // Needs every byte sent: if 3 MB of a 5 MB body went out, the service cannot hold the object
      // and asking would be pointless. A send error qualifies as well, since the connection can
      // break right after the last byte.
      failed.answer_lost = body && !cursor.failed && connected_after > 0 &&
                           static_cast<std::uint64_t>(sent) >= body->size() &&
                           (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                            code == CURLE_SEND_ERROR);
      return failed;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An answer to HEAD has no body, so there the status alone decides.
    Outcome answered = classify_status(status, error_body);
    answered.etag = std::move(etag);
    return answered;
  }

  // Lives as long as the client, not one request, which is how one failed connection shortens the
  // requests after it.
  bool server_unreachable = false;
};

S3Client::S3Client(S3ClientConfig config, S3TransportOptions options)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(options))) {}
// Defaulted here rather than in the header because destroying or moving the pointer needs the
// complete Impl.
S3Client::~S3Client() = default;
S3Client::S3Client(S3Client&&) noexcept = default;
S3Client& S3Client::operator=(S3Client&&) noexcept = default;

const S3ClientConfig& S3Client::config() const { return impl_->config; }

std::expected<void, S3Failure> S3Client::head_bucket(std::string_view bucket) {
  // Without an MD5 the lost-answer check in send stays off.
  return impl_->send({"HEAD", bucket, std::nullopt, nullptr, std::string(kEmptyPayloadHash), {}, {}});
}

std::expected<void, S3Failure> S3Client::put_object(std::string_view bucket, std::string_view key, const FileBody& body,
                                                    std::string_view content_type) {
  // The hash travels in a signed header ahead of the body, so the whole file is read before
  // anything is sent; a file that cannot be read fails here without any network traffic.
  auto digests = hash_file(body);
  if (!digests) return std::unexpected(digests.error());
  return impl_->send(
      {"PUT", bucket, key, &body, std::move(digests->sha256_hex), content_type, std::move(digests->md5_hex)});
}

}  // namespace quenbly::upload
