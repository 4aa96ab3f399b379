// The storage client, the connection test and the upload batch command against a real
// S3-compatible server (scripts/s3-test-server, started by the ctest fixture).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "app/command_table.hpp"
#include "core/ids.hpp"
#include "upload/percent_encoding.hpp"
#include "upload/provider_client.hpp"
#include "upload/s3_client.hpp"
#include "../support/skip_or_fail.hpp"

extern char** environ;

namespace quenbly::upload {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Runs a program (no shell) with extra environment variables, its stdout going to `out` if given.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                const fs::path& out = {}) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env(extra_env.size());
  std::transform(extra_env.begin(), extra_env.end(), env.begin(), [](const std::string& e) { return const_cast<char*>(e.c_str()); });
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

class S3ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path info_file = fs::path(QUENBLY_S3_SERVER_DIR) / "server.json";
    if (!fs::exists(info_file))
      QUENBLY_SKIP_OR_FAIL("S3 test server not running (run through ctest, or: scripts/s3-test-server start "
                   << QUENBLY_S3_SERVER_DIR << ")");
    server_ = Json::parse(read_text(info_file));
    work_ = fs::temp_directory_path() / ("quenbly-upload-" + random_uuid_v4());
    fs::create_directories(work_);
  }
  void TearDown() override {
    if (!work_.empty()) fs::remove_all(work_);
  }

  std::string info(const char* key) const { return server_.at(key).get<std::string>(); }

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

  Json provider_json(const settings::UploadProviderConfigFile& p) const {
    return Json{{"id", p.id},         {"name", p.name},          {"type", p.type},
                {"bucket", p.bucket}, {"endpoint", p.endpoint},  {"accessKeyId", p.access_key_id},
                {"secretAccessKey", p.secret_access_key}, {"publicBaseUrl", p.public_base_url},
                {"pathPrefix", p.path_prefix}, {"forcePathStyle", p.force_path_style}};
  }

  // Reads an object back with an independent client (the curl program), path style.
  std::optional<std::string> fetch_object(const std::string& key) const {
    const fs::path out = work_ / ("fetched-" + random_uuid_v4());
    int status = run_program({"curl", "-s", "-f", "--path-as-is", "-o", out.string(), "--netrc-file", info("netrc_file"),
                              "--aws-sigv4", "aws:amz:us-east-1:s3", "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD",
                              info("http_endpoint") + "/" + info("bucket") + "/" + percent_encode_path(key)});
    if (status != 0) return std::nullopt;
    return read_text(out);
  }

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
  auto with = [](settings::UploadProviderConfigFile p, auto change) {
    change(p);
    return p;
  };
  S3TransportOptions trusted = quick_retries();
  trusted.ca_file = info("ca_file");
  const Case cases[] = {
      {"path style", provider(info("http_endpoint")), quick_retries(), ""},
      {"virtual-hosted style", with(provider(info("virtual_host_endpoint")), [](auto& p) { p.force_path_style = false; }),
       quick_retries(), ""},
      {"https with the server's CA", provider(info("https_endpoint")), trusted, ""},
      {"https, certificate not trusted", provider(info("https_endpoint")), quick_retries(), "dispatch failure"},
      {"missing bucket", with(provider(info("http_endpoint")), [](auto& p) { p.bucket = "no-such-bucket"; }),
       quick_retries(), "service error"},
      {"wrong secret", with(provider(info("http_endpoint")), [](auto& p) { p.secret_access_key = "wrong"; }),
       quick_retries(), "service error"},
      {"user without rights", with(provider(info("http_endpoint")), [&](auto& p) {
         p.access_key_id = info("reader_access_key_id");
         p.secret_access_key = info("reader_secret_access_key");
       }), quick_retries(), "service error"},
      {"closed port", provider(closed_port_endpoint()), quick_retries(), "dispatch failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = test_upload_provider_connection(c.provider, c.options);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->to_json().dump(),
                OrderedJson({{"success", true}, {"message", "Connection succeeded"},
                             {"resolvedEndpoint", c.provider.endpoint}, {"resolvedRegion", "us-east-1"}}).dump());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

class RecordingSink : public app::EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    std::lock_guard lock(mutex);
    events.push_back({name, payload});
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, OrderedJson>> events;
};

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
  write_bytes(work_ / "gone.png", "deleted before the upload");
  fs::remove(work_ / "gone.png");
  write_bytes(work_ / "third.bin", third);

  auto p = provider(info("http_endpoint"));
  p.public_base_url = "https://cdn.example.com/";
  p.path_prefix = "batch-" + random_uuid_v4().substr(0, 8);
  const Json workflow = {{"id", "w"}, {"name", "W"},
                         {"steps", {{{"id", "s"}, {"type", "upload"}, {"providerId", "local"},
                                     {"pathTemplate", "fixed"}, {"filenameStrategy", "original"}}}}};
  Json files = Json::array();
  for (const char* name : {"my photo (1)+é.bin", "gone.png", "third.bin"})
    files.push_back({{"id", std::string("id-") + name}, {"sourcePath", (work_ / name).string()}, {"originalName", name}});

  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  auto reply = invoke(context, "upload_batch",
                      {{"files", files}, {"provider", provider_json(p)}, {"workflow", workflow}, {"jobId", "job-1"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());

  const std::string prefix = p.path_prefix + "/fixed/";
  auto event = [](std::string id, std::string key, Json url, std::string status, Json error) {
    return OrderedJson{{"id", id}, {"objectKey", key}, {"publicUrl", url}, {"status", status}, {"error", error}};
  };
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
  auto reply = invoke(context, "upload_batch",
                      {{"files", files}, {"provider", provider_json(p)}, {"workflow", {{"id", "w"}, {"name", "W"}}}, {"jobId", "j"}});
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> outcomes;
  for (const auto& [name, payload] : sink.events)
    outcomes.push_back(payload["status"].get<std::string>() + ":" + payload["error"].dump());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"uploading:null", "error:\"service error\"", "uploading:null",
                                                "error:\"service error\""}));
  for (const auto& [name, payload] : sink.events) EXPECT_EQ(payload.dump().find("not-the-secret"), std::string::npos);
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
    S3Client client({info("region"), {info("access_key_id"), info("secret_access_key"), std::nullopt}, c.endpoint, c.path_style},
                    c.options);
    for (const std::string& content : {std::string(), random_bytes(70'000)}) {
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

TEST_F(S3ServerTest, CommandLineUploadUsesTheProviderAndWorkflowOfSettings) {
  const fs::path config_home = work_ / "config";
  fs::create_directories(config_home / "app.quenbly.desktop");
  const std::string prefix = "cli-" + random_uuid_v4().substr(0, 8);
  auto p = provider(info("http_endpoint"));
  p.path_prefix = prefix;
  p.public_base_url = "https://img.example.com";
  const Json settings = {
      {"version", 6},
      {"upload", {{"providers", {provider_json(p)}}, {"selectedProviderId", "local"}}},
      {"workflows", {{"items", {{{"id", "w1"}, {"name", "W"},
                                 {"steps", {{{"id", "u"}, {"type", "upload"}, {"providerId", "local"},
                                             {"pathTemplate", "cli"}, {"filenameStrategy", "original"}}}}}}}}}};
  write_bytes(config_home / "app.quenbly.desktop" / "settings.json", settings.dump(2));
  const std::string content = random_bytes(5000);
  write_bytes(work_ / "shot.png", content);

  const fs::path out = work_ / "stdout";
  int status = run_program({QUENBLY_CLI_PATH, "upload", "--provider", "local", "--workflow", "w1", (work_ / "shot.png").string()},
                           {"XDG_CONFIG_HOME=" + config_home.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"}, out);
  EXPECT_EQ(status, 0);
  const std::string key = prefix + "/cli/shot.png";
  EXPECT_EQ(read_text(out), (work_ / "shot.png").string() + "\t" + key + "\thttps://img.example.com/" + key + "\n");
  EXPECT_EQ(fetch_object(key), content);

  status = run_program({QUENBLY_CLI_PATH, "upload", "--provider", "nope", (work_ / "shot.png").string()},
                       {"XDG_CONFIG_HOME=" + config_home.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"}, out);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace quenbly::upload
