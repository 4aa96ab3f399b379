// The updater against a real HTTPS server on 127.0.0.1 (scripts/update-test-server), with a CA
// and a signing key made for this run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "../../support/minisign_signer.hpp"
#include "app/updater_requests.hpp"
#include "core/file_io.hpp"
#include "update/install_target.hpp"
#include "update/release_manifest.hpp"
#include "update/updater.hpp"

// Publishes a signed or deliberately spoiled release on a local HTTPS server and checks what the
// updater reports and what it does to a stand-alone app file. One server process and its work
// folder serve the whole suite, while each test starts with a fresh app folder holding the text
// "old". A test calls publish() to write the release and latest.json below www, then builds an
// Updater from config(), whose endpoint, CA file and key belong to that same server and fixture.
// The results are the returned values or error texts, the callbacks or events, and the bytes and
// names left in the app folder.
extern char** environ;

namespace quenbly::update {
namespace {

namespace fs = std::filesystem;
using testing::MinisignTestKey;

constexpr const char* kRunningVersion = "0.2.0";

// The server process, stopped by closing its standard input (and, should that fail, a signal).
class TestServer {
 public:
  // Starts the script with pipes as its standard input and output, then blocks until it prints one
  // line of JSON giving its port and CA file. A failed assertion only returns from this function,
  // so callers have to notice a failed start for themselves.
  void start(const fs::path& workdir) {
    int to_server[2], from_server[2];
    // Close-on-exec matters here: the child keeps only the copies made as descriptors 0 and 1. If
    // it inherited the write end of its own input pipe, closing stdin_ in stop() would never give
    // it an end of file.
    ASSERT_EQ(::pipe2(to_server, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_server[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_server[1], 1);
    std::string script = QUENBLY_UPDATE_TEST_SERVER, folder = workdir.string();
    char* argv[] = {script.data(), folder.data(), nullptr};
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_server[0]);
    ::close(from_server[1]);
    // Kept before the spawn result is checked, so that stop() closes this end even when the start
    // failed.
    stdin_ = to_server[1];
    ASSERT_EQ(spawned, 0) << "cannot start " << script;
    // Reading byte by byte stops exactly at the newline. If the server exits early, the read
    // returns 0, because our copy of the write end is already closed, and the partial line then
    // fails the check below instead of hanging the run.
    std::string line;
    char c;
    while (::read(from_server[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(from_server[0]);
    // With exceptions turned off, bad input gives a discarded value, which is not an object, so
    // the assertion can show the raw line.
    Json info = Json::parse(line, nullptr, false);
    ASSERT_TRUE(info.is_object()) << "the test server did not start: \"" << line << '"';
    port_ = info["port"].get<int>();
    ca_file_ = info["ca_file"].get<std::string>();
  }

  // Asks for a normal exit by closing the pipe, waits up to 50 times 100 ms, or 5 s, and then
  // kills the process. It also reaps the child, so no zombie remains.
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ <= 0) return;
    int status = 0;
    for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(100000);
    // Zero means the child is still running. If the loop already reaped it, this call returns -1
    // instead, so no signal goes to a process id that may have been reused.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = 0;
  }

  // The path must begin with a slash, since it directly follows the port number.
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
  std::string ca_file_;
};

// Events as the page would receive them, in order.
class RecordedEvents : public app::EventSink {
 public:
  // The lock is needed because events may be delivered from a worker thread while the test thread
  // reads them.
  void deliver(const std::string& name, const OrderedJson& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, payload);
  }
  // Returns a copy made under the lock, so the caller can loop over it while further events
  // arrive.
  std::vector<std::pair<std::string, OrderedJson>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

// The same size and seed give the same bytes in every run, so a failure can be repeated. Tests
// pass different seeds where two releases must differ.
std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/quenbly-updates-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    workdir_ = new fs::path(pattern);
    server_ = new TestServer;
    server_->start(*workdir_);
  }
  // The server goes first, so that it no longer uses the folder when that is removed.
  static void TearDownTestSuite() {
    server_->stop();
    fs::remove_all(*workdir_);
    delete server_;
    delete workdir_;
  }

  void SetUp() override {
    // A failed start of the server does not stop the suite by itself. The CA file name is set last
    // in start(), so an empty one means that the server never reported in, and each test fails
    // here with a clear cause.
    ASSERT_FALSE(server_->ca_file().empty());
    app_folder_ = *workdir_ / "app";
    fs::remove_all(app_folder_);
    fs::create_directories(app_folder_);
    app_ = app_folder_ / "Quenbly.AppImage";
    // These three bytes are the mark of an untouched app: the refusal tests compare against "old",
    // and the install test checks that the 0755 set below survives the replacement.
    write(app_, std::vector<std::uint8_t>{'o', 'l', 'd'});
    fs::permissions(app_, fs::perms(0755));
  }

  static void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the server is asked for it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void write(const fs::path& path, const std::string& text) {
    write(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // Publishes `release` at www/<path> and a manifest offering it under `version`.
  void publish(const std::string& version, const std::string& path, std::span<const std::uint8_t> release,
               const std::optional<std::string>& signature) {
    // The leading slash has to go: joining an absolute path with / would drop the work folder.
    // "/releases/a" thus becomes www/releases/a below it.
    write(*workdir_ / "www" / path.substr(1), release);
    OrderedJson download{{"url", server_->url(path)}};
    // Without a signature the key is left out of the manifest altogether, which is a different
    // case from a key with an empty value.
    if (signature) download["signature"] = *signature;
    // The extra "linux-other" entry points at a path that these tests never publish, so an updater
    // that took the first platform instead of its own would fail.
    OrderedJson manifest{
        {"version", version},
        {"notes", "Faster PNG output"},
        {"pub_date", "2025-06-01T12:00:00Z"},
        {"platforms", {{"linux-other", {{"url", server_->url("/nothing")}}}, {current_platform(), download}}}};
    write(*workdir_ / "www" / "latest.json", manifest.dump(2));
  }

  UpdaterConfig config() const {
    return UpdaterConfig{.endpoint = server_->url("/latest.json"),
                         .public_key = key_.public_key_setting(),
                         .ca_file = server_->ca_file(),
                         .current_version = kRunningVersion,
                         .platform = current_platform(),
                         .install_target = app_};
  }

  // The fallback text equals neither "old" nor a release, so an app that has vanished fails the
  // comparison.
  std::string app_content() const {
    auto bytes = read_file_bytes(app_);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(unreadable)";
  }

  // Only the app itself in its folder: no staged download was left behind.
  std::vector<std::string> app_folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app_folder_)) names.push_back(entry.path().filename());
    return names;
  }

  // Uses a new Updater for each call, so nothing carries over from an earlier attempt, and ignores
  // the three callbacks for start, progress and finish.
  std::expected<void, std::string> install(const std::string& version) {
    Updater updater(config());
    return updater.download_and_install(version, {[](auto) {}, [](auto) {}, [] {}});
  }

  static fs::path* workdir_;
  static TestServer* server_;
  fs::path app_folder_;
  fs::path app_;
  // GoogleTest builds a new fixture object for each test, so signatures and config() must use the
  // key of the same object to match.
  MinisignTestKey key_;
};

fs::path* UpdaterTest::workdir_ = nullptr;
TestServer* UpdaterTest::server_ = nullptr;

TEST_F(UpdaterTest, FindsANewerVersionAndNothingOtherwise) {
  const auto release = random_bytes(1000, 1);
  // The order is that of semantic versioning: 1.0.0-beta.1 is above 0.2.0 although it is a
  // pre-release, 0.2.0-rc.1 comes before 0.2.0, and build data such as +build.9 does not count.
  struct Case {
    const char* offered;
    bool newer;
  } cases[] = {{"0.3.0", true},  {"0.2.1", true},       {"1.0.0-beta.1", true},  {"0.2.0", false},
               {"0.1.9", false}, {"0.2.0-rc.1", false}, {"0.2.0+build.9", false}};
  for (const auto& c : cases) {
    publish(c.offered, "/quenbly.AppImage", release, key_.signature_file(release, true));
    Updater updater(config());
    auto found = updater.check();
    // There are two layers: the outer value says whether the check itself worked, the inner one
    // whether a newer version was found. Being up to date is a success with nothing inside.
    ASSERT_TRUE(found) << c.offered << ": " << found.error();
    ASSERT_EQ(found->has_value(), c.newer) << c.offered;
    if (c.newer) {
      EXPECT_EQ((*found)->version, c.offered);
      EXPECT_EQ((*found)->notes, "Faster PNG output");
    }
  }
}

TEST_F(UpdaterTest, InstallsAVerifiedDownloadWithProgressInOrder) {
  // Through the page's requests: the check's reply, then the install's events and reply.
  RecordedEvents recorded;
  jobs::WorkerPool tasks(2);
  Updater updater(config());
  app::AppContext context{app::EventEmitter(recorded), {}};
  app::UpdaterRequests requests(updater, tasks, context.events);
  app::CommandTable table = app::build_command_table();
  requests.provide_into(table);
  app::Dispatcher dispatcher(table, context, tasks);
  // Turns the dispatcher's callback into a blocking call. The promise lives on this stack frame,
  // which is why the lambda must wait for the reply before it returns.
  auto ask = [&](const std::string& name, const Json& args) {
    std::promise<app::CommandReply> answer;
    dispatcher.invoke(name, args, [&](app::CommandReply reply) { answer.set_value(std::move(reply)); });
    return answer.get_future().get();
  };

  // Covers both signature forms. The second round is still offered 0.3.0, because the running
  // version comes from the configuration and not from the file just installed.
  for (bool prehashed : {true, false}) {
    // Each round has its own seed, so the content check of the second cannot pass on the bytes
    // left by the first.
    const auto release = random_bytes(300000, prehashed ? 2 : 3);
    publish("0.3.0", "/releases/quenbly-0.3.0.AppImage", release, key_.signature_file(release, prehashed));

    auto found = ask("shell:updater_check", Json::object());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->dump(), R"({"version":"0.3.0","body":"Faster PNG output"})");

    // The recorder keeps the events of both rounds, so a name for each round lets the filter below
    // pick out the right ones.
    const std::string event = prehashed ? "shell:updater-progress:1" : "shell:updater-progress:2";
    auto installed = ask("shell:updater_install", {{"version", "0.3.0"}, {"progressEvent", event}});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(installed->is_null());
    EXPECT_EQ(app_content(), std::string(release.begin(), release.end()));
    EXPECT_EQ(fs::status(app_).permissions(), fs::perms(0755));
    EXPECT_EQ(app_folder_names(), std::vector<std::string>{"Quenbly.AppImage"});

    std::vector<OrderedJson> notices;
    for (auto& [name, payload] : recorded.events())
      if (name == event) notices.push_back(payload);
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front().dump(), R"({"event":"Started","contentLength":300000})");
    EXPECT_EQ(notices.back().dump(), R"({"event":"Finished"})");
    std::uint64_t total = 0;
    // Skips the first and last notices, which were checked above. The chunk lengths between them
    // must add up to the announced 300000, however the transfer was split.
    for (std::size_t i = 1; i + 1 < notices.size(); ++i) {
      ASSERT_EQ(notices[i]["event"], "Progress") << notices[i].dump();
      total += notices[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, 300000u);
  }
}

TEST_F(UpdaterTest, ReportsAnUnknownLengthAsNull) {
  const auto release = random_bytes(70000, 4);
  publish("0.3.0", "/unsized/quenbly.AppImage", release, key_.signature_file(release, true));
  std::vector<std::string> notices;
  std::uint64_t total = 0;
  Updater updater(config());
  auto installed = updater.download_and_install(
      "0.3.0", {[&](std::optional<std::uint64_t> length) { notices.push_back(length ? "length" : "no length"); },
                [&](std::uint64_t chunk) {
                  // Joins a run of chunks into one entry, since their number depends on the
                  // network. Calling back() needs an earlier entry, so this relies on the start
                  // callback coming first.
                  if (notices.back() != "progress") notices.push_back("progress");
                  total += chunk;
                },
                [&] { notices.push_back("finished"); }});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(notices, (std::vector<std::string>{"no length", "progress", "finished"}));
  EXPECT_EQ(total, 70000u);
  EXPECT_EQ(app_content(), std::string(release.begin(), release.end()));
}

TEST_F(UpdaterTest, RefusesUnsignedTamperedAndForeignDownloadsLeavingTheAppAsItWas) {
  const auto release = random_bytes(100000, 5);
  auto tampered = release;
  // One flipped bit keeps the size the same, so a length check alone would not catch it.
  tampered[50000] ^= 1;
  MinisignTestKey stranger;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> served;
    std::optional<std::string> signature;
    std::string error;
  } cases[] = {
      {"unsigned", release, std::nullopt, "The update was refused: it has no signature"},
      {"empty signature", release, "", "The update was refused: it has no signature"},
      {"tampered", tampered, key_.signature_file(release, true),
       "The update was refused: its signature does not match the downloaded file"},
      {"tampered, legacy form", tampered, key_.signature_file(release, false),
       "The update was refused: its signature does not match the downloaded file"},
      {"another key", release, stranger.signature_file(release, true),
       "The update was refused: it was signed with another key (key id " + stranger.key_id_hex() +
           ", this build trusts " + key_.key_id_hex() + ")"},
      {"not a signature", release,
       "RWQ=", "The update was refused: its signature is unreadable (not a minisign signature)"},
  };
  for (const auto& c : cases) {
    publish("0.3.0", "/quenbly.AppImage", c.served, c.signature);
    auto installed = install("0.3.0");
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(app_content(), "old") << c.name;
    EXPECT_EQ(app_folder_names(), std::vector<std::string>{"Quenbly.AppImage"}) << c.name;
  }
}

TEST_F(UpdaterTest, StoppingAbandonsTheDownloadAndLaterRequests) {
  const auto release = random_bytes(2000000, 7);
  publish("0.3.0", "/quenbly.AppImage", release, key_.signature_file(release, true));
  Updater updater(config());
  std::promise<void> started;
  // Written on the installer thread and read only after join(), so it needs no lock.
  bool finished = false;
  // A default-constructed value means success, so the failure asserted below has to come from the
  // download itself.
  std::expected<void, std::string> installed;
  std::thread installer([&] {
    // Slow enough that the stop arrives while the file is still coming in.
    installed = updater.download_and_install(
        "0.3.0", {[&](auto) { started.set_value(); },
                  [](auto) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, [&] { finished = true; }});
  });
  // Waits for the start callback, so that stop() meets a running transfer and not one that has yet
  // to begin.
  started.get_future().wait();
  updater.stop();
  // By the time stop returns, the abandoned download has removed its staged file.
  EXPECT_EQ(app_folder_names(), std::vector<std::string>{"Quenbly.AppImage"});
  installer.join();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Cannot download the update: the transfer was stopped");
  EXPECT_FALSE(finished);
  EXPECT_EQ(app_content(), "old");
  // Stopping is lasting: the same Updater also refuses a later check, with the same reason.
  auto found = updater.check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "Cannot check for updates: the transfer was stopped");
}

TEST_F(UpdaterTest, SaysWhyItCannotCheckOrInstall) {
  const auto release = random_bytes(1000, 6);
  publish("0.3.0", "/quenbly.AppImage", release, key_.signature_file(release, true));
  struct Case {
    const char* name;
    // Spoils one setting of an otherwise working configuration, so the error can only come from
    // that setting.
    std::function<void(UpdaterConfig&)> change;
    // Only the beginning is compared, because some messages go on with an address that holds the
    // port of this run.
    std::string error_start;
  } cases[] = {
      {"no key", [](UpdaterConfig& c) { c.public_key = ""; }, "Updates are not configured for this build"},
      {"no endpoint", [](UpdaterConfig& c) { c.endpoint = ""; }, "Updates are not configured for this build"},
      {"bad key", [](UpdaterConfig& c) { c.public_key = "RWQ="; },
       "The update public key of this build is invalid: not a minisign public key"},
      {"plain http", [](UpdaterConfig& c) { c.endpoint = "http://127.0.0.1:1/latest.json"; },
       "The update address must use https: http://127.0.0.1:1/latest.json"},
      {"server not trusted", [](UpdaterConfig& c) { c.ca_file = ""; },
       "Cannot check for updates: cannot reach https://"},
      {"missing manifest", [](UpdaterConfig& c) { c.endpoint += ".old"; },
       "Cannot check for updates: the update server answered HTTP 404 for https://"},
      {"no build for this platform", [](UpdaterConfig& c) { c.platform = "linux-riscv128"; },
       "Version 0.3.0 has no download for linux-riscv128"},
  };
  for (const auto& c : cases) {
    UpdaterConfig changed = config();
    c.change(changed);
    Updater updater(changed);
    auto found = updater.check();
    ASSERT_FALSE(found) << c.name;
    EXPECT_TRUE(found.error().starts_with(c.error_start)) << c.name << ": " << found.error();
  }

  UpdaterConfig unwritable = config();
  // The configuration can carry an error in place of a path, and an install must hand that text
  // back unchanged.
  unwritable.install_target = std::unexpected(std::string("Cannot replace the app"));
  auto installed = Updater(unwritable).download_and_install("0.3.0", {[](auto) {}, [](auto) {}, [] {}});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Cannot replace the app");

  // A copy the package manager owns asks the server nothing, even with a newer version offered
  // and a target it could write.
  UpdaterConfig packaged = config();
  packaged.package_managed = true;
  Updater managed(packaged);
  auto checked = managed.check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), kPackageManagedUpdates);
  bool started = false;
  auto refused = managed.download_and_install("0.3.0", {[&](auto) { started = true; }, [](auto) {}, [] {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kPackageManagedUpdates);
  EXPECT_FALSE(started);
  // Back on the ordinary configuration: the install compares the version asked for with the
  // manifest, so asking for 0.2.5 while 0.3.0 is published is refused rather than given the newer
  // file.
  auto withdrawn = install("0.2.5");
  ASSERT_FALSE(withdrawn);
  EXPECT_EQ(withdrawn.error(), "Version 0.2.5 is no longer offered by the update server (it offers 0.3.0)");
  EXPECT_EQ(app_content(), "old");
}

}  // namespace
}  // namespace quenbly::update
