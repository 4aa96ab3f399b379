// Transport behaviour of the storage client against a tiny local HTTP responder: retries,
// redirects, unreadable answers and stalls, which a well-behaved S3 server cannot be made to show.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/ids.hpp"
#include "upload/s3_client.hpp"

namespace quenbly::upload {
namespace {

namespace fs = std::filesystem;

// Answers the n-th connection with replies[min(n, last)], after reading the whole request; an
// empty reply means "accept and never answer". Records each request.
class CannedHttpServer {
 public:
  // The socket is bound and listening before the constructor returns, so a client may connect at
  // once and wait in the backlog. At least one reply is required, because serve() computes
  // replies_.size() - 1 on an unsigned value.
  explicit CannedHttpServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays zero from the value initialisation, so the kernel picks a free port and
    // getsockname reads back which one; parallel test runs therefore cannot collide.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down wakes a blocked accept(), whose negative result ends serve(). The
  // join has to come before the loop over silent_, since the server thread appends to that vector
  // without holding the lock.
  ~CannedHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (int fd : silent_) ::close(fd);
  }

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  // Returns a copy taken under the lock, so the caller can inspect it while the server thread
  // keeps recording.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> bodies() {
    std::vector<std::string> bodies;
    for (const std::string& request : requests()) bodies.push_back(request.substr(request.find("\r\n\r\n") + 4));
    return bodies;
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      // The index sticks at the last reply: with two replies, connections 0, 1, 2 and 3 get
      // replies 0, 1, 1 and 1. Counting happens before anything is answered, so a client that has
      // its reply has already been counted.
      std::size_t index = std::min<std::size_t>(connections_++, replies_.size() - 1);
      std::string request = read_request(fd);
      {
        // Recorded before the reply is written, so a test that has received its answer finds the
        // request in requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (replies_[index].empty()) {
        // The descriptor stays open until the destructor; closing it here would show the client an
        // ended connection instead of a stall.
        silent_.push_back(fd);
        continue;
      }
      (void)!::write(fd, replies_[index].data(), replies_[index].size());
      ::close(fd);
    }
  }

  // Reads until the headers are complete, then until the announced body has arrived. If the blank
  // line starts at offset 300 and Content-Length is 12, reading stops at 300 + 4 + 12 = 316 bytes.
  // A closed or failed connection ends the loop early and yields whatever came in.
  static std::string read_request(int fd) {
    std::string request;
    char buffer[65536];
    std::size_t expected = std::string::npos;
    while (expected == std::string::npos || request.size() < expected) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      auto end = request.find("\r\n\r\n");
      // expected is still npos only the first time the blank line is seen, so the length is worked
      // out once and the interim 100 response is sent at most once.
      if (end != std::string::npos && expected == std::string::npos) {
        // A missing header gives npos, which is never below end, so one comparison covers both
        // absence and a match inside the body. A client that sent this header may hold its body
        // back until the interim response arrives.
        if (request.find("Expect: 100-continue") < end) (void)!::write(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25);
        std::size_t length = 0;
        auto header = request.find("Content-Length: ");
        if (header != std::string::npos && header < end) length = std::stoul(request.substr(header + 16));
        expected = end + 4 + length;
      }
    }
    return request;
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> silent_;
};

// Content-Length is derived from the body. Connection: close matches serve(), which answers one
// request per connection, so each retry shows up as a new connection. Every line in extra must
// bring its own CRLF, because the blank line follows directly.
std::string reply(const std::string& status_line, const std::string& body = "", const std::string& extra = "") {
  return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Short delays keep the retry tests quick, and the one-second stall limit bounds each attempt
// against a silent server. The final true selects path-style addressing, so the bucket appears in
// the request path.
S3Client client_for(const std::string& endpoint, int attempts = 3) {
  S3TransportOptions options;
  options.retry_base_delay = std::chrono::milliseconds(5);
  options.stall_timeout = std::chrono::seconds(1);
  options.max_attempts = attempts;
  return S3Client({"us-east-1", {"AKID", "secret", std::nullopt}, endpoint, true}, options);
}

class S3ClientTransportTest : public testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps tests running at the same time from sharing, or removing, each
    // other's file.
    file_ = fs::temp_directory_path() / ("quenbly-body-" + random_uuid_v4());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(file_, std::ios::binary) << "twelve bytes";
  }
  void TearDown() override { fs::remove(file_); }
  fs::path file_;
};

TEST(S3RequestAddressTest, BucketInTheHostOnlyWhereTheNameAndStyleAllowIt) {
  struct Case {
    std::string endpoint, region, bucket;
    bool path_style;
    std::optional<std::string> key;
    std::string url, host;  // url empty: the request cannot be built
  };
  // Without an endpoint the address is built from the region. A dotted bucket goes into the path
  // over HTTPS, where a wildcard certificate covers just one label, but may join the host over
  // plain HTTP. Names with capitals or underscores, and IP address endpoints, also use the path.
  // The default port 443 disappears from URL and host alike, while 9000 stays. Double slashes and
  // dot segments in a key survive unchanged.
  const Case cases[] = {
      {"", "eu-west-1", "photos", false, "a/b c.png", "https://photos.s3.eu-west-1.amazonaws.com/a/b%20c.png",
       "photos.s3.eu-west-1.amazonaws.com"},
      {"", "eu-west-1", "photos", false, std::nullopt, "https://photos.s3.eu-west-1.amazonaws.com/",
       "photos.s3.eu-west-1.amazonaws.com"},
      {"", "eu-west-1", "my.photos", false, "k", "https://s3.eu-west-1.amazonaws.com/my.photos/k",
       "s3.eu-west-1.amazonaws.com"},
      {"", "eu-west-1", "Photos_1", false, "k", "https://s3.eu-west-1.amazonaws.com/Photos_1/k",
       "s3.eu-west-1.amazonaws.com"},
      {"http://s3.localhost:9000", "us-east-1", "my.photos", false, "k", "http://my.photos.s3.localhost:9000/k",
       "my.photos.s3.localhost:9000"},
      {"http://127.0.0.1:9000/", "us-east-1", "photos", false, "k", "http://127.0.0.1:9000/photos/k", "127.0.0.1:9000"},
      {"https://acc.r2.example:443/base/", "auto", "photos", true, "x//y/../z",
       "https://acc.r2.example/base/photos/x//y/../z", "acc.r2.example"},
      {"http://[::1]:9000", "us-east-1", "photos", false, "k", "http://[::1]:9000/photos/k", "[::1]:9000"},
      {"", "us-east-1", "bad/bucket", false, "k", "https://s3.us-east-1.amazonaws.com/bad%2Fbucket/k",
       "s3.us-east-1.amazonaws.com"},
      {"", "evil.example/x", "photos", false, "k", "", ""},
      {"s3.example.com", "us-east-1", "photos", true, "k", "", ""},
      {"ftp://s3.example.com", "us-east-1", "photos", true, "k", "", ""},
      {"https://s3.example.com/?x=1", "us-east-1", "photos", true, "k", "", ""},
      {"https://user:pw@s3.example.com", "us-east-1", "photos", true, "k", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.region + " " + c.bucket);
    S3ClientConfig config{c.region, {"AKID", "secret", std::nullopt}, c.endpoint, c.path_style};
    auto address = s3_request_address(config, c.bucket, c.key);
    if (c.url.empty()) {
      EXPECT_FALSE(address);
      continue;
    }
    ASSERT_TRUE(address);
    EXPECT_EQ(address->url, c.url);
    EXPECT_EQ(address->host_header, c.host);
  }
}

TEST_F(S3ClientTransportTest, RetriesOnlyTransientFailuresUpToThreeAttempts) {
  const std::string slow_down = "<?xml version=\"1.0\"?><Error><Code>SlowDown</Code></Error>";
  const std::string denied = "<Error><Code>AccessDenied</Code><Message>secret detail</Message></Error>";
  struct Case {
    std::string reply;
    int attempts;
    std::string outcome;  // empty: success
  };
  // A 400 is retried here because its body carries the SlowDown code, while the 403 with
  // AccessDenied is final. The 307 must end as an error after one connection, which shows that the
  // redirect is not followed.
  const Case cases[] = {
      {reply("200 OK"), 1, ""},
      {reply("500 Internal Server Error"), 3, "service error"},
      {reply("502 Bad Gateway"), 3, "service error"},
      {reply("503 Slow Down"), 3, "service error"},
      {reply("504 Gateway Timeout"), 3, "service error"},
      {reply("429 Too Many Requests"), 3, "service error"},
      {reply("400 Bad Request", slow_down, "Content-Type: application/xml\r\n"), 3, "service error"},
      {reply("403 Forbidden", denied), 1, "service error"},
      {reply("404 Not Found"), 1, "service error"},
      {reply("307 Temporary Redirect", "", "Location: http://127.0.0.1:9/elsewhere\r\n"), 1, "service error"},
      {"this is not HTTP\r\n\r\n", 1, "response error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, c.reply.find('\r')));
    // A single canned reply is repeated for every connection, so the connection count equals the
    // number of attempts.
    CannedHttpServer server({c.reply});
    S3Client client = client_for(server.endpoint());
    auto body = FileBody::open(file_);
    ASSERT_TRUE(body);
    auto result = client.put_object("bucket", "key.png", *body);
    EXPECT_EQ(result ? "" : std::string(failure_text(result.error())), c.outcome);
    EXPECT_EQ(server.connections(), c.attempts);
  }
}

TEST_F(S3ClientTransportTest, EveryAttemptSendsTheWholeFileFromTheStart) {
  // Both attempts share one FileBody. A read position left at the end by the first would make the
  // second body empty or short.
  CannedHttpServer server({reply("503 Service Unavailable"), reply("200 OK")});
  S3Client client = client_for(server.endpoint());
  auto body = FileBody::open(file_);
  ASSERT_TRUE(body);
  ASSERT_TRUE(client.put_object("bucket", "key.png", *body));
  EXPECT_EQ(server.bodies(), (std::vector<std::string>{"twelve bytes", "twelve bytes"}));
}

TEST_F(S3ClientTransportTest, SendsOnlyTheSignedS3HeadersAndNeverTheSecret) {
  CannedHttpServer server({reply("200 OK")});
  S3Client client({"eu-west-1", {"AKID", "top-secret-key", "session-token-value"}, server.endpoint(), true});
  auto body = FileBody::open(file_);
  ASSERT_TRUE(body);
  ASSERT_TRUE(client.put_object("bucket", "dir//a b/../c.png", *body));
  const std::string request = server.requests().at(0);
  const std::string head = request.substr(0, request.find("\r\n\r\n"));
  EXPECT_TRUE(head.starts_with("PUT /bucket/dir//a%20b/../c.png HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nx-amz-security-token: session-token-value\r\n"), std::string::npos);
  // The trailing comma and space pin the end of the list, so an additional signed header sorted
  // after the token would fail the match.
  EXPECT_NE(head.find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token, "), std::string::npos);
  EXPECT_NE(head.find("Credential=AKID/"), std::string::npos);
  EXPECT_NE(head.find("/eu-west-1/s3/aws4_request"), std::string::npos);
  // Header names are case-insensitive, so the search for unwanted ones runs on a lower-cased copy
  // with lower-case needles.
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* absent : {"top-secret-key", "content-type", "x-amz-acl", "checksum", "expect:"})
    EXPECT_EQ(lower.find(absent), std::string::npos) << absent;
}

TEST_F(S3ClientTransportTest, StalledAndRefusedConnectionsHaveTheirOwnTexts) {
  // One empty reply leaves every connection unanswered, so both permitted attempts time out, and
  // the count of 2 shows that a timeout is retried.
  CannedHttpServer silent({""});
  S3Client stalled = client_for(silent.endpoint(), 2);
  EXPECT_EQ(stalled.head_bucket("bucket").error(), S3Failure::Timeout);
  EXPECT_EQ(silent.connections(), 2);
  EXPECT_EQ(failure_text(S3Failure::Timeout), "request has timed out");

  std::string closed_endpoint;
  {
    // This server exists only to obtain a port that was just in use; leaving the scope closes the
    // listener, so later connections to it are refused.
    CannedHttpServer gone({reply("200 OK")});
    closed_endpoint = gone.endpoint();
  }
  EXPECT_EQ(client_for(closed_endpoint).head_bucket("bucket").error(), S3Failure::DispatchFailure);
}

TEST_F(S3ClientTransportTest, AFileThatCannotBeReadIsAnIoError) {
  EXPECT_EQ(FileBody::open(file_.string() + ".missing").error(), "IO error");
  EXPECT_EQ(FileBody::open(fs::temp_directory_path()).error(), "IO error");
  // Shrunk after it was opened: the body can no longer be read to its announced length.
  auto body = FileBody::open(file_);
  ASSERT_TRUE(body);
  // The body was opened at twelve bytes and only four remain. The server would answer 200, so the
  // expected error has to come from reading the file.
  fs::resize_file(file_, 4);
  CannedHttpServer server({reply("200 OK")});
  auto result = client_for(server.endpoint()).put_object("bucket", "k", *body);
  ASSERT_FALSE(result);
  EXPECT_EQ(failure_text(result.error()), "IO error");
}

}  // namespace
}  // namespace quenbly::upload
