// The storage client, the connection test and the upload batch command against a real
// S3-compatible server (scripts/s3-test-server, started by the ctest fixture).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "../../support/skip_or_fail.hpp"
#include "app/command_table.hpp"
#include "core/ids.hpp"
#include "core/path_text.hpp"
#include "upload/percent_encoding.hpp"
#include "upload/provider_client.hpp"
#include "upload/s3_client.hpp"
#include "upload/upload_batch.hpp"

// Runs uploads against a live S3-compatible server and reads the stored objects back with curl, so
// that the client under test is not its own witness. The fixture takes addresses and keys from the
// server.json of the running server and gives each test its own work folder. Batch tests build a
// provider, a workflow and a file list as JSON, send them through invoke(), and compare the events
// collected by RecordingSink with what the bucket holds. Others call the client directly, partly
// through a proxy that swallows answers or requests, and the last one runs the command-line
// program with its own settings folder.
extern char** environ;

namespace quenbly::upload {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up
// only in the comparison or parse that follows.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed before the function returns, so another process can read the
// complete file at once.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The size is also the seed: equal sizes give equal bytes. Tests that need different contents
// therefore ask for different sizes, such as 5000 and 4999.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Runs a program (no shell) with extra environment variables, its stdout going to `out` if given.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                const fs::path& out = {}) {
  // The pointers borrow from the caller's strings, which outlive the spawn. The const_cast is
  // there only because the call takes char* arrays, and it does not write to them.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The extra variables go before the inherited ones. With a name present twice, the usual getenv
  // finds the first, so the test's value wins over the one from the user's session.
  std::vector<char*> env(extra_env.size());
  std::transform(extra_env.begin(), extra_env.end(), env.begin(),
                 [](const std::string& e) { return const_cast<char*>(e.c_str()); });
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens this file as its standard output and empties it first, so one path can serve
  // several runs.
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // Returns -1 when the program could not be started, and below also when a signal ended it, so
  // neither can be mistaken for an exit status from 0 to 255.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Finds a port on which nothing listens: binding to port 0 lets the system choose one, getsockname
// tells which, and closing the socket gives it up again. A connection to it is then refused at
// once instead of timing out.
std::string closed_port_endpoint() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Forwards connections to the S3 server, but once a PUT request comes over a connection, it
// gets no answer: either the server stores the object and its answer is lost (as when a
// connection dies between the upload and the answer), or the request never reaches it.
class PutAnswerLosingProxy {
 public:
  // With Answer the PUT reaches the server and its reply is dropped; with Request the PUT's own
  // bytes are dropped.
  enum class Lost { Answer, Request };
  // The socket is listening and its port is known before the thread starts, so a client may
  // connect as soon as the constructor returns.
  PutAnswerLosingProxy(int upstream_port, Lost lost) : upstream_port_(upstream_port), lost_(lost) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. The acceptor is joined before the loop over connections_, because it is the
  // one thread that adds to that vector, and the listening socket is closed only when nobody polls
  // it any more.
  ~PutAnswerLosingProxy() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Port 0 asks the system for a free port when binding; the upstream connection passes the real
  // one.
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }
  void accept_loop() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop_ regularly. A blocking accept would keep the
      // destructor waiting for a client that may never come.
      if (::poll(&ready, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      // The socket number is captured by value, as the variable ends with this pass of the loop.
      // From here on relay() owns the socket and closes it.
      if (client >= 0) connections_.emplace_back([this, client] { relay(client); });
    }
  }
  // Carries both directions of one connection in a single thread until either side closes, a write
  // falls short or the proxy stops, and then closes both sockets. If the server cannot be reached,
  // the client is simply disconnected.
  void relay(int client) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(upstream_port_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // Never reset: after the first PUT the whole connection stays silent, including for any
      // later request on it.
      bool is_put = false;
      char buffer[65536];
      while (!stop_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0) continue;
        // Any event counts, not just readable data: after a hang-up or an error, the read returns
        // 0 or less and ends the loop.
        if (fds[0].revents) {
          ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          // Every request from a PUT on: a retry may come over a connection that a HEAD opened.
          if (std::string_view(buffer, static_cast<std::size_t>(n)).starts_with("PUT ")) is_put = true;
          // The bytes are still read, so the client can send its whole body and then waits for an
          // answer that does not come, as opposed to seeing a broken connection.
          if (is_put && lost_ == Lost::Request) continue;
          if (::write(server, buffer, static_cast<std::size_t>(n)) != n) break;
        }
        if (fds[1].revents) {
          ssize_t n = ::read(server, buffer, sizeof buffer);
          if (n <= 0) break;
          // The server's answer is read even when it is not passed on, so the server can complete
          // the request normally while the client hears nothing.
          if (!is_put && ::write(client, buffer, static_cast<std::size_t>(n)) != n) break;
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int upstream_port_;
  Lost lost_;
  int listener_ = -1;
  int port_ = 0;
  // Set by the destructor and read by the acceptor and every relay thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

class S3ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path info_file = fs::path(QUENBLY_S3_SERVER_DIR) / "server.json";
    if (!fs::exists(info_file))
      QUENBLY_SKIP_OR_FAIL("S3 test server not running (run through ctest, or: scripts/s3-test-server start "
                           << QUENBLY_S3_SERVER_DIR << ")");
    server_ = Json::parse(read_text(info_file));
    // The random part keeps tests that run at the same time in separate processes out of each
    // other's files.
    work_ = fs::temp_directory_path() / ("quenbly-upload-" + random_uuid_v4());
    fs::create_directories(work_);
  }
  void TearDown() override {
    // GoogleTest calls this even when SetUp skipped the test or failed early, and then no folder
    // has been made.
    if (!work_.empty()) fs::remove_all(work_);
  }

  // A key missing from server.json throws here and names itself, instead of passing an empty value
  // on to the test.
  std::string info(const char* key) const { return server_.at(key).get<std::string>(); }

  // Describes a provider that works as it stands. Tests then change single fields, so that each
  // failure has one cause. The region is left unset.
  settings::UploadProviderConfigFile provider(std::string endpoint) const {
    settings::UploadProviderConfigFile p;
    p.id = "local";
    p.name = "Local";
    p.type = "s3-compatible";
    p.bucket = info("bucket");
    p.endpoint = std::move(endpoint);
    p.access_key_id = info("access_key_id");
    p.secret_access_key = info("secret_access_key");
    return p;
  }

  // The same provider as the page and the settings file spell it, in camel case. A field added to
  // the struct must be added here too, or the command tests will not send it.
  Json provider_json(const settings::UploadProviderConfigFile& p) const {
    return Json{{"id", p.id},
                {"name", p.name},
                {"type", p.type},
                {"bucket", p.bucket},
                {"endpoint", p.endpoint},
                {"accessKeyId", p.access_key_id},
                {"secretAccessKey", p.secret_access_key},
                {"publicBaseUrl", p.public_base_url},
                {"pathPrefix", p.path_prefix},
                {"forcePathStyle", p.force_path_style}};
  }

  // Reads an object back with an independent client (the curl program), path style.
  std::optional<std::string> fetch_object(const std::string& key) const {
    const fs::path out = work_ / ("fetched-" + random_uuid_v4());
    // The -f option makes curl exit with an error on an HTTP failure, so a missing object becomes
    // nullopt and not the text of an error page. --path-as-is stops curl from resolving dot
    // segments in the key.
    int status =
        run_program({"curl", "-s", "-f", "--path-as-is", "-o", out.string(), "--netrc-file", info("netrc_file"),
                     "--aws-sigv4", "aws:amz:us-east-1:s3", "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD",
                     info("http_endpoint") + "/" + info("bucket") + "/" + percent_encode_path(key)});
    if (status != 0) return std::nullopt;
    return read_text(out);
  }

  // The object's Content-Type as the server serves it, read with the curl program.
  std::optional<std::string> served_content_type(const std::string& key) const {
    const fs::path out = work_ / ("headers-" + random_uuid_v4());
    // With -I curl sends a HEAD request and writes the response headers to the file, one per line.
    int status =
        run_program({"curl", "-s", "-f", "-I", "--path-as-is", "-o", out.string(), "--netrc-file", info("netrc_file"),
                     "--aws-sigv4", "aws:amz:us-east-1:s3", "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD",
                     info("http_endpoint") + "/" + info("bucket") + "/" + percent_encode_path(key)});
    if (status != 0) return std::nullopt;
    std::istringstream lines(read_text(out));
    for (std::string line; std::getline(lines, line);) {
      // Header names ignore case, and 13 is the length of "content-type:". A line "Content-Type:
      // image/png" followed by a carriage return gives "image/png" after the trimming below.
      if (line.size() > 13 && strncasecmp(line.c_str(), "content-type:", 13) == 0) {
        std::string value = line.substr(13);
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        return value;
      }
    }
    // The object exists but came without the header, unlike nullopt, which means that it could not
    // be read at all.
    return std::string();
  }

  int server_port() const {
    const std::string endpoint = info("http_endpoint");
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
  }

  // A first delay of 10 ms keeps the retries in place without making the failing cases slow.
  static S3TransportOptions quick_retries() {
    S3TransportOptions options;
    options.retry_base_delay = std::chrono::milliseconds(10);
    return options;
  }

  Json server_;
  fs::path work_;
};

TEST_F(S3ServerTest, ConnectionTestReportsEachOutcome) {
  struct Case {
    const char* label;
    settings::UploadProviderConfigFile provider;
    S3TransportOptions options;
    std::string error;  // empty: success
  };
  // Takes the provider by value, so each case changes its own copy.
  auto with = [](settings::UploadProviderConfigFile p, auto change) {
    change(p);
    return p;
  };
  // Only this set of options knows the server's own CA. The same https address without it must
  // fail, which shows that the certificate is really checked.
  S3TransportOptions trusted = quick_retries();
  trusted.ca_file = info("ca_file");
  // Two kinds of failure are told apart: "dispatch failure" where no usable connection came about
  // (refused port, untrusted certificate), and "service error" where the server answered and said
  // no.
  const Case cases[] = {
      {"path style", provider(info("http_endpoint")), quick_retries(), ""},
      {"virtual-hosted style",
       with(provider(info("virtual_host_endpoint")), [](auto& p) { p.force_path_style = false; }), quick_retries(), ""},
      {"https with the server's CA", provider(info("https_endpoint")), trusted, ""},
      {"https, certificate not trusted", provider(info("https_endpoint")), quick_retries(), "dispatch failure"},
      {"missing bucket", with(provider(info("http_endpoint")), [](auto& p) { p.bucket = "no-such-bucket"; }),
       quick_retries(), "service error"},
      {"wrong secret", with(provider(info("http_endpoint")), [](auto& p) { p.secret_access_key = "wrong"; }),
       quick_retries(), "service error"},
      {"user without rights",
       with(provider(info("http_endpoint")),
            [&](auto& p) {
              p.access_key_id = info("reader_access_key_id");
              p.secret_access_key = info("reader_secret_access_key");
            }),
       quick_retries(), "service error"},
      {"closed port", provider(closed_port_endpoint()), quick_retries(), "dispatch failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = test_upload_provider_connection(c.provider, c.options);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      // Comparing the dumped text also fixes the order of the keys. The region is reported as
      // us-east-1 although provider() sets none.
      EXPECT_EQ(result->to_json().dump(), OrderedJson({{"success", true},
                                                       {"message", "Connection succeeded"},
                                                       {"resolvedEndpoint", c.provider.endpoint},
                                                       {"resolvedRegion", "us-east-1"}})
                                              .dump());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

class RecordingSink : public app::EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    {
      // The lock ends with this block, before on_event runs. A callback that led to another event
      // on the same thread would otherwise lock a mutex it already holds.
      std::lock_guard lock(mutex);
      events.push_back({name, payload});
    }
    if (on_event) on_event(payload);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, OrderedJson>> events;
  // Runs on the delivering thread, so the sender waits until it returns. A test can use that to
  // act at an exact point of a batch.
  std::function<void(const OrderedJson&)> on_event;
};

// Sends one command and waits for its reply. Each call has its own dispatcher and one-thread pool,
// so a call made from inside an event is not stuck behind the upload occupying the other pool. The
// two calls meet through the shared context.
app::CommandReply invoke(app::AppContext& context, const std::string& command, Json args) {
  jobs::WorkerPool runtime(1);
  app::CommandTable table = app::build_command_table();
  app::Dispatcher dispatcher(table, context, runtime);
  std::promise<app::CommandReply> reply;
  dispatcher.invoke(command, std::move(args), [&](app::CommandReply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get();
}

TEST_F(S3ServerTest, UploadBatchSendsTwoEventsPerFileAndStoresExactBytes) {
  const std::string first = random_bytes(2'500'000), third = random_bytes(1000);
  write_bytes(work_ / "my photo (1)+é.bin", first);
  // The file is created and removed again, so its path is plausible but opening it fails. It
  // stands between two good files to show that the batch goes on after an error.
  write_bytes(work_ / "gone.png", "deleted before the upload");
  fs::remove(work_ / "gone.png");
  write_bytes(work_ / "third.bin", third);

  auto p = provider(info("http_endpoint"));
  p.public_base_url = "https://cdn.example.com/";
  // The bucket outlives the test, so a random prefix keeps objects of earlier runs from satisfying
  // the checks.
  p.path_prefix = "batch-" + random_uuid_v4().substr(0, 8);
  const Json workflow = {{"id", "w"},
                         {"name", "W"},
                         {"steps",
                          {{{"id", "s"},
                            {"type", "upload"},
                            {"providerId", "local"},
                            {"pathTemplate", "fixed"},
                            {"filenameStrategy", "original"}}}}};
  Json files = Json::array();
  for (const char* name : {"my photo (1)+é.bin", "gone.png", "third.bin"})
    files.push_back(
        {{"id", std::string("id-") + name}, {"sourcePath", (work_ / name).string()}, {"originalName", name}});

  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  auto reply = invoke(context, "upload_batch",
                      {{"files", files}, {"provider", provider_json(p)}, {"workflow", workflow}, {"jobId", "job-1"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());

  // A key is the provider's prefix, the workflow's folder and the file name, unencoded. Only the
  // public URL is percent-encoded, where the space becomes %20 and é its two UTF-8 bytes %C3%A9,
  // and the final slash of the base address is not doubled.
  const std::string prefix = p.path_prefix + "/fixed/";
  auto event = [](std::string id, std::string key, Json url, std::string status, Json error) {
    return OrderedJson{{"id", id}, {"objectKey", key}, {"publicUrl", url}, {"status", status}, {"error", error}};
  };
  // Two events for each of the three files, in list order: "uploading" with no URL or error, then
  // the outcome. A failed file keeps its key but gets no URL.
  const std::vector<OrderedJson> expected = {
      event("id-my photo (1)+é.bin", prefix + "my photo (1)+é.bin", nullptr, "uploading", nullptr),
      event("id-my photo (1)+é.bin", prefix + "my photo (1)+é.bin",
            "https://cdn.example.com/" + prefix + "my%20photo%20%281%29%2B%C3%A9.bin", "done", nullptr),
      event("id-gone.png", prefix + "gone.png", nullptr, "uploading", nullptr),
      event("id-gone.png", prefix + "gone.png", nullptr, "error", "IO error"),
      event("id-third.bin", prefix + "third.bin", nullptr, "uploading", nullptr),
      event("id-third.bin", prefix + "third.bin", "https://cdn.example.com/" + prefix + "third.bin", "done", nullptr),
  };
  ASSERT_EQ(sink.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.events[i].first, "upload-progress:job-1");
    EXPECT_EQ(sink.events[i].second.dump(), expected[i].dump()) << "event " << i;
  }
  EXPECT_EQ(fetch_object(prefix + "my photo (1)+é.bin"), first);
  EXPECT_EQ(fetch_object(prefix + "third.bin"), third);
  // The failed file must not have left an empty object behind.
  EXPECT_EQ(fetch_object(prefix + "gone.png"), std::nullopt);
}

TEST_F(S3ServerTest, UploadBatchWithAWrongSecretFailsEveryFileButRuns) {
  write_bytes(work_ / "a.png", "a");
  write_bytes(work_ / "b.png", "b");
  auto p = provider(info("http_endpoint"));
  p.secret_access_key = "not-the-secret";
  Json files = Json::array();
  for (const char* name : {"a.png", "b.png"})
    files.push_back({{"id", name}, {"sourcePath", (work_ / name).string()}, {"originalName", name}});

  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  auto reply = invoke(
      context, "upload_batch",
      {{"files", files}, {"provider", provider_json(p)}, {"workflow", {{"id", "w"}, {"name", "W"}}}, {"jobId", "j"}});
  // The command itself succeeds: failures of single files are told through the events, not through
  // the reply.
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> outcomes;
  for (const auto& [name, payload] : sink.events)
    outcomes.push_back(payload["status"].get<std::string>() + ":" + payload["error"].dump());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"uploading:null", "error:\"service error\"", "uploading:null",
                                                "error:\"service error\""}));
  // Events go to the page, so the secret must not appear in any of them, error texts included.
  for (const auto& [name, payload] : sink.events) EXPECT_EQ(payload.dump().find("not-the-secret"), std::string::npos);
}

// Stopped while its first file is being sent: that file finishes, no other file starts.
TEST_F(S3ServerTest, UploadBatchStopsAfterTheFileInFlight) {
  std::map<std::string, std::string> contents;
  Json files = Json::array();
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    // The right side of the assignment is evaluated first, so the map does not yet hold the new
    // name: the sizes are 100000, 100001 and 100002. The contents therefore differ, as the size is
    // the seed.
    write_bytes(work_ / name, contents[name] = random_bytes(100'000 + contents.size()));
    files.push_back({{"id", name}, {"sourcePath", (work_ / name).string()}, {"originalName", name}});
  }
  auto p = provider(info("http_endpoint"));
  p.path_prefix = "stopped-" + random_uuid_v4().substr(0, 8);
  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  // Cancels from within each event, the first being a.bin's "uploading". The upload thread waits
  // in deliver() meanwhile, so the request is in place before the batch can reach b.bin, without
  // any sleeping.
  sink.on_event = [&](const OrderedJson&) { EXPECT_TRUE(invoke(context, "cancel_batch", {{"jobId", "up-1"}})); };
  auto reply = invoke(context, "upload_batch",
                      {{"files", files},
                       {"provider", provider_json(p)},
                       {"workflow", {{"id", "w"}, {"name", "W"}}},
                       {"jobId", "up-1"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());
  std::vector<std::string> outcomes;
  for (const auto& [name, payload] : sink.events)
    outcomes.push_back(payload["id"].get<std::string>() + ":" + payload["status"].get<std::string>());
  // Must be an assertion that ends the test, because the next step takes the last event.
  ASSERT_EQ(outcomes, (std::vector<std::string>{"a.bin:uploading", "a.bin:done"}));
  const std::string key = sink.events.back().second["objectKey"];
  EXPECT_EQ(fetch_object(key), contents["a.bin"]);
  // "a.bin" has five characters, so cutting them off and adding "b.bin" gives the key that the
  // second file would have had.
  EXPECT_EQ(fetch_object(key.substr(0, key.size() - 5) + "b.bin"), std::nullopt);
}

TEST_F(S3ServerTest, VirtualHostedAndHttpsPutObjectRoundTrip) {
  S3TransportOptions trusted;
  trusted.ca_file = info("ca_file");
  struct Case {
    const char* label;
    std::string endpoint;
    bool path_style;
    S3TransportOptions options;
  };
  const Case cases[] = {
      {"virtual-hosted", info("virtual_host_endpoint"), false, {}},
      {"https path style", info("https_endpoint"), true, trusted},
  };
  const std::string run = random_uuid_v4().substr(0, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    S3Client client(
        {info("region"), {info("access_key_id"), info("secret_access_key"), std::nullopt}, c.endpoint, c.path_style},
        c.options);
    // The empty body is a case of its own, with a content length of zero; the other spans 70000
    // bytes.
    for (const std::string& content : {std::string(), random_bytes(70'000)}) {
      // The space, plus sign and tilde are characters on which URL encoders differ, and a mismatch
      // would break the signature or store another key. The size at the end separates the two
      // contents, as in "a b+c~0" and "a b+c~70000".
      const std::string key = "round-trip/" + run + "/" + c.label + "/a b+c~" + std::to_string(content.size());
      const fs::path file = work_ / "body";
      write_bytes(file, content);
      auto body = FileBody::open(file);
      ASSERT_TRUE(body);
      auto put = client.put_object(info("bucket"), key, *body);
      ASSERT_TRUE(put) << failure_text(put.error());
      EXPECT_EQ(fetch_object(key), content);
    }
  }
}

TEST_F(S3ServerTest, UploadedImagesCarryTheirMediaType) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The s suffix on the literals keeps their zero bytes. A plain C string would end at the first
    // one, so the TIFF head would shrink to "II*".
    std::string head;  // the format's signature: the type comes from the content, not the name
    const char* type;
  };
  // The AVIF literal is split because a hex escape takes in every hex digit that follows: the f of
  // "ftyp" would otherwise become part of \x1C.
  const Case cases[] = {
      {"a.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, "image/jpeg"},
      {"b.png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"c.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"d.avif",
       "\0\0\0\x1C"
       "ftypavif"s,
       "image/avif"},
      {"e.tif", "II*\0\x08\0\0\0"s, "image/tiff"},
      {"f.bmp", "BM\x3A\0\0\0\0\0"s, "image/bmp"},
      {"named.png", "a JPEG under another name: \xFF"s, ""},
  };
  const std::string prefix = "types-" + random_uuid_v4().substr(0, 8);
  auto p = provider(info("http_endpoint"));
  p.path_prefix = prefix;
  Json files = Json::array();
  for (const Case& c : cases) {
    // The same 300 bytes follow each head, so the heads alone make the difference.
    write_bytes(work_ / c.name, c.head + random_bytes(300));
    files.push_back({{"id", c.name}, {"sourcePath", (work_ / c.name).string()}, {"originalName", c.name}});
  }
  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  auto reply = invoke(
      context, "upload_batch",
      {{"files", files},
       {"provider", provider_json(p)},
       {"workflow",
        {{"id", "w"},
         {"name", "W"},
         {"steps", {{{"id", "u"}, {"type", "upload"}, {"pathTemplate", ""}, {"filenameStrategy", "original"}}}}}},
       {"jobId", "j"}});
  ASSERT_TRUE(reply) << reply.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto type = served_content_type(prefix + "/" + c.name);
    ASSERT_TRUE(type) << "not stored";
    // A case that names no type accepts whatever the server reports, as long as it does not claim
    // to be an image.
    if (*c.type)
      EXPECT_EQ(*type, c.type);
    else
      EXPECT_FALSE(type->starts_with("image/")) << *type;
  }
}

TEST_F(S3ServerTest, DotSegmentsInTheTemplateStopTheBatchBeforeAnyUpload) {
  write_bytes(work_ / "a.png", "a");
  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  const Json workflow = {
      {"id", "w"},
      {"name", "Blog"},
      {"steps",
       {{{"id", "u"}, {"type", "upload"}, {"pathTemplate", "../../otherbucket"}, {"filenameStrategy", "original"}}}}};
  auto reply =
      invoke(context, "upload_batch",
             {{"files", {{{"id", "a"}, {"sourcePath", (work_ / "a.png").string()}, {"originalName", "a.png"}}}},
              {"provider", provider_json(provider(info("http_endpoint")))},
              {"workflow", workflow},
              {"jobId", "j"}});
  // In contrast to an upload that fails, a bad template fails the command itself, and the message
  // names both the template and the workflow.
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("The path template \u201c../../otherbucket\u201d of workflow \u201cBlog\u201d"))
      << reply.error();
  // Not even an "uploading" event was sent, so the template was refused before the first file was
  // begun.
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(S3ServerTest, AGoneServerFailsTheRestOfTheBatchWithoutRetrying) {
  constexpr int kFiles = 12;
  std::vector<UploadTarget> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".png";
    write_bytes(work_ / name, "x");
    files.push_back({name, (work_ / name).string(), name});
  }
  // Retries wait up to 2 s, then 4 s: a batch that retried every file would take about 30 s.
  S3TransportOptions options;
  options.retry_base_delay = std::chrono::seconds(2);
  std::vector<UploadProgressPayload> events;
  const auto start = std::chrono::steady_clock::now();
  // Calls the batch function directly, since the JSON arguments of the command used above carry no
  // transport options such as the retry delay.
  auto ran = upload_batch(
      files, provider(closed_port_endpoint()), settings::WorkflowItemFile{"w", "W", {}},
      [&](const UploadProgressPayload& payload) { events.push_back(payload); }, {}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ran) << ran.error();
  // Every file still gets its two events, 24 in all, so the page is not left with files that never
  // finish.
  ASSERT_EQ(events.size(), 2u * kFiles);
  for (int i = 0; i < kFiles; ++i) {
    // The outcome is the second event of each pair: file 3 has events 6 and 7, and index 7 is the
    // error.
    EXPECT_EQ(events[2 * i + 1].status, "error");
    EXPECT_EQ(events[2 * i + 1].error, "dispatch failure");
  }
  // Only the first file may wait for its retries (at most 6 s).
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(S3ServerTest, AnUploadWhoseAnswerWasLostIsCheckedBeforeItFails) {
  S3TransportOptions options = quick_retries();
  // Limits how long the client waits on the silent proxy, so each lost answer costs about a second
  // per try.
  options.stall_timeout = std::chrono::seconds(1);
  const SigningCredentials credentials{info("access_key_id"), info("secret_access_key"), std::nullopt};
  const std::string key = "lost-answer/" + random_uuid_v4();
  // Uploads the content through a new proxy under the one key that both calls share. The proxy is
  // declared before the client and so destroyed after it, when its threads can be stopped and
  // joined.
  auto put_through = [&](PutAnswerLosingProxy::Lost lost, const std::string& content) {
    PutAnswerLosingProxy proxy(server_port(), lost);
    S3Client client({info("region"), credentials, proxy.endpoint(), true}, options);
    write_bytes(work_ / "body", content);
    auto body = FileBody::open(work_ / "body");
    EXPECT_TRUE(body);
    return client.put_object(info("bucket"), key, *body);
  };

  // Stored, but no answer came: the object there is this upload's.
  const std::string first = random_bytes(5000);
  auto stored = put_through(PutAnswerLosingProxy::Lost::Answer, first);
  EXPECT_TRUE(stored) << failure_text(stored.error());
  EXPECT_EQ(fetch_object(key), first);

  // Never arrived: the older object under the key is not taken for it.
  auto lost = put_through(PutAnswerLosingProxy::Lost::Request, random_bytes(4999));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), S3Failure::Timeout);
  EXPECT_EQ(fetch_object(key), first);
}

TEST_F(S3ServerTest, CommandLineUploadUsesTheProviderAndWorkflowOfSettings) {
  // The program is pointed at this folder through XDG_CONFIG_HOME, so it reads the settings
  // written here and leaves the user's own alone.
  const fs::path config_home = work_ / "config";
  fs::create_directories(config_home / "app.quenbly.desktop");
  const std::string prefix = "cli-" + random_uuid_v4().substr(0, 8);
  auto p = provider(info("http_endpoint"));
  p.path_prefix = prefix;
  p.public_base_url = "https://img.example.com";
  const Json settings = {{"version", 6},
                         {"upload", {{"providers", {provider_json(p)}}, {"selectedProviderId", "local"}}},
                         {"workflows",
                          {{"items",
                            {{{"id", "w1"},
                              {"name", "W"},
                              {"steps",
                               {{{"id", "u"},
                                 {"type", "upload"},
                                 {"providerId", "local"},
                                 {"pathTemplate", "cli"},
                                 {"filenameStrategy", "original"}}}}}}}}}};
  write_bytes(config_home / "app.quenbly.desktop" / "settings.json", settings.dump(2));
  const std::string content = random_bytes(5000);
  write_bytes(work_ / "shot.png", content);

  const fs::path out = work_ / "stdout";
  // The bus address leads nowhere, so the program cannot reach the session bus of the desktop that
  // runs the test and has to do the upload by itself.
  int status = run_program(
      {QUENBLY_CLI_PATH, "upload", "--provider", "local", "--workflow", "w1", (work_ / "shot.png").string()},
      {"XDG_CONFIG_HOME=" + config_home.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"}, out);
  EXPECT_EQ(status, 0);
  const std::string key = prefix + "/cli/shot.png";
  // One line for each file, with the source path, the object key and the public URL separated by
  // tabs, which scripts may rely on.
  EXPECT_EQ(read_text(out), (work_ / "shot.png").string() + "\t" + key + "\thttps://img.example.com/" + key + "\n");
  EXPECT_EQ(fetch_object(key), content);

  // Names that are not UTF-8 (Latin-1 "café" and "cafè"): each gets its own object, keyed by its bytes.
  const std::string e_acute = random_bytes(3000), e_grave = random_bytes(3001);
  write_bytes(work_ / "caf\xe9.png", e_acute);
  write_bytes(work_ / "caf\xe8.png", e_grave);
  status =
      run_program({QUENBLY_CLI_PATH, "upload", "--provider", "local", "--workflow", "w1",
                   (work_ / "caf\xe9.png").string(), (work_ / "caf\xe8.png").string()},
                  {"XDG_CONFIG_HOME=" + config_home.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"}, out);
  EXPECT_EQ(status, 0) << read_text(out);
  // A byte that is not valid UTF-8 becomes the code point 0x10FE00 plus its value: 0xE9 gives
  // U+10FEE9 and 0xE8 gives U+10FEE8. One common replacement character would give both files the
  // same key, and the second would overwrite the first.
  const std::string acute_key = prefix + "/cli/caf\U0010FEE9.png", grave_key = prefix + "/cli/caf\U0010FEE8.png";
  EXPECT_EQ(fetch_object(acute_key), e_acute);
  EXPECT_EQ(fetch_object(grave_key), e_grave);
  // The first column shows the path in its display form, as the raw bytes are not valid text,
  // while the URL holds the percent-encoded key.
  EXPECT_EQ(read_text(out), path_for_display((work_ / "caf\xe9.png").string()) + "\t" + acute_key +
                                "\thttps://img.example.com/" + percent_encode_path(acute_key) + "\n" +
                                path_for_display((work_ / "caf\xe8.png").string()) + "\t" + grave_key +
                                "\thttps://img.example.com/" + percent_encode_path(grave_key) + "\n");

  status =
      run_program({QUENBLY_CLI_PATH, "upload", "--provider", "nope", (work_ / "shot.png").string()},
                  {"XDG_CONFIG_HOME=" + config_home.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"}, out);
  // An unknown provider ends with status 1. That differs from the -1 of run_program, so the
  // program did start and refused by itself.
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace quenbly::upload
