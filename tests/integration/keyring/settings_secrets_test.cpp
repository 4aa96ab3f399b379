// Provider secrets through a real Secret Service. Run by scripts/with-test-keyring, which gives
// these tests a private, unlocked GNOME Keyring on a private session bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings_commands.hpp"
#include "settings/config_path.hpp"

extern char** environ;

namespace quenbly::app {
namespace {

namespace fs = std::filesystem;

// Drops every event: the commands need an emitter, but these tests look only at replies, the file
// and the keyring.
class NullSink : public EventSink {
 public:
  void deliver(const std::string&, const OrderedJson&) override {}
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at every position and
// the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

OrderedJson content_args(const std::string& content) { return OrderedJson{{"content", content}}; }

// Two providers as the page writes them, secrets filled in.
constexpr const char* kDocument = R"({
  "version": 6,
  "upload": {
    "providers": [
      {
        "id": "provider-r2",
        "name": "R2 photos",
        "type": "cloudflare-r2",
        "preset": "cloudflare-r2",
        "accountId": "acc",
        "bucket": "photos",
        "region": "",
        "endpoint": "",
        "accessKeyId": "AKID-1",
        "secretAccessKey": "first-secret-key",
        "sessionToken": "",
        "publicBaseUrl": "https://img.example.com",
        "pathPrefix": "blog",
        "forcePathStyle": true
      },
      {
        "id": "provider-s3",
        "name": "S3 archive",
        "type": "aws-s3",
        "secretAccessKey": "second-secret-key",
        "sessionToken": "temporary-session-token"
      }
    ],
    "selectedProviderId": "provider-r2"
  },
  "unknownMember": [
    1,
    2
  ]
})";
// These must stay equal to the non-empty secret values in kDocument, because the tests blank them
// and search for them by text.
const std::vector<std::string> kSecrets{"first-secret-key", "second-secret-key", "temporary-session-token"};

// Gives each test its own configuration directory and a keyring emptied of provider items. The
// commands run in-process through the same table lookup and handler call, while write_file and
// read_text go straight to the file behind their back.
class SettingsSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests write to the Secret Service: never to a developer's own.
    ASSERT_NE(std::getenv("QUENBLY_TEST_KEYRING"), nullptr) << "run through scripts/with-test-keyring";
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real directory name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "quenbly-keyring-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // Resolved only after XDG_CONFIG_HOME points into the temporary root, so that the tests work
    // on a file there.
    path_ = settings::resolve_app_config_path().value();
    // The keyring is shared by the tests of a run, so items left by an earlier one are removed
    // first; otherwise the exact lists and counts below would depend on test order.
    auto ids = context_.credentials->stored_provider_ids();
    ASSERT_TRUE(ids) << ids.error();
    for (const auto& id : *ids) ASSERT_TRUE(context_.credentials->remove_provider(id));
  }
  // Only the files go here. Keyring items stay until the next SetUp clears them.
  void TearDown() override { fs::remove_all(root_); }

  // Turns each stored item into one line of text, "provider member = secret [label]", so a test
  // can compare everything at once. The lines are sorted so that no test depends on the order in
  // which the service returns items. A load failure is recorded as a test failure and gives an
  // empty list.
  std::vector<std::string> stored_items() {
    auto secrets = context_.credentials->load_secrets();
    EXPECT_TRUE(secrets) << secrets.error();
    std::vector<std::string> items;
    for (const auto& s : secrets.value_or(std::vector<settings::StoredSecret>{}))
      items.push_back(s.key.provider_id + " " + s.key.member + " = " + s.secret + " [" + s.label + "]");
    std::sort(items.begin(), items.end());
    return items;
  }

  // Writes the settings file without going through the command, as an edit by hand would, so the
  // keyring is not touched.
  void write_file(const std::string& text) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }

  CommandReply invoke(const char* command, const OrderedJson& args = OrderedJson::object()) {
    const Command* found = table_.find(command);
    if (!found) return std::unexpected(std::string("no command ") + command);
    // The arguments are built as ordered JSON but the handler takes the other JSON type, so they
    // are converted by way of their text.
    return found->handler(context_, Json::parse(args.dump()));
  }

  // Must stay ahead of context_, whose initialiser uses it: members are initialised in the order
  // they are declared.
  NullSink sink_;
  AppContext context_{EventEmitter(sink_), {}};
  CommandTable table_ = build_command_table();
  fs::path root_;
  fs::path path_;
};

TEST_F(SettingsSecretsTest, SecretsLeaveTheFileAndComeBackOnRead) {
  auto written = invoke("write_app_config", content_args(kDocument));
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(written->is_null());

  std::string on_disk = read_text(path_);
  std::string blanked = kDocument;
  // The quotes are part of the match, so only whole string values are blanked: "first-secret-key"
  // becomes "" and the rest of the text keeps its exact bytes.
  for (const auto& secret : kSecrets) blanked = replaced(blanked, "\"" + secret + "\"", "\"\"");
  EXPECT_EQ(on_disk, blanked);
  for (const auto& secret : kSecrets) EXPECT_EQ(on_disk.find(secret), std::string::npos) << secret;

  // Three items, not four: the first provider's session token is empty, and an empty secret gets
  // no item.
  EXPECT_EQ(stored_items(), (std::vector<std::string>{
                                "provider-r2 secretAccessKey = first-secret-key [Quenbly: secret access key of storage "
                                "provider \u201cR2 photos\u201d]",
                                "provider-s3 secretAccessKey = second-secret-key [Quenbly: secret access key of "
                                "storage provider \u201cS3 archive\u201d]",
                                "provider-s3 sessionToken = temporary-session-token [Quenbly: session token of storage "
                                "provider \u201cS3 archive\u201d]",
                            }));

  auto read = invoke("read_app_config");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->get<std::string>(), kDocument);  // same members, same order, same indentation

  // Writing back what the page read changes nothing.
  ASSERT_TRUE(invoke("write_app_config", content_args(read->get<std::string>())));
  EXPECT_EQ(read_text(path_), blanked);
}

TEST_F(SettingsSecretsTest, ItemsOfDeletedProvidersAreRemoved) {
  ASSERT_TRUE(invoke("write_app_config", content_args(kDocument)));
  OrderedJson only_r2 = OrderedJson::parse(kDocument);
  // Index 1 is the second provider, "provider-s3", which owns two of the three items.
  only_r2["upload"]["providers"].erase(1);
  ASSERT_TRUE(invoke("write_app_config", content_args(only_r2.dump(2))));
  auto items = stored_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].starts_with("provider-r2 secretAccessKey = first-secret-key")) << items[0];

  // A document without any upload section counts as having no providers, so the last item goes as
  // well.
  ASSERT_TRUE(invoke("write_app_config", content_args(R"({"version": 6})")));
  EXPECT_TRUE(stored_items().empty());
}

TEST_F(SettingsSecretsTest, AClearedSecretIsRemovedAndStaysCleared) {
  ASSERT_TRUE(invoke("write_app_config", content_args(kDocument)));
  auto read = invoke("read_app_config");
  ASSERT_TRUE(read) << read.error();
  // The page shows the stored values; the user empties the first provider's key and the
  // second one's session token, and the page saves.
  std::string cleared = replaced(read->get<std::string>(), R"("first-secret-key")", R"("")");
  cleared = replaced(cleared, R"("temporary-session-token")", R"("")");
  auto written = invoke("write_app_config", content_args(cleared));
  ASSERT_TRUE(written) << written.error();

  // Only the untouched secret is left. Emptying one member of a provider removes that item and not
  // the provider's others.
  EXPECT_EQ(stored_items(), (std::vector<std::string>{
                                "provider-s3 secretAccessKey = second-secret-key [Quenbly: secret access key of "
                                "storage provider \u201cS3 archive\u201d]",
                            }));
  auto again = invoke("read_app_config");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->get<std::string>(), cleared);  // nothing comes back
}

TEST_F(SettingsSecretsTest, AValueInTheFileIsUsedAndMovedAtTheNextWrite) {
  // Plants a different value for the same provider and member, so the read below shows which of
  // the two wins.
  ASSERT_TRUE(context_.credentials->store_secret({"provider-r2", "secretAccessKey"}, "old", "older-secret"));
  const std::string in_file =
      R"({"upload": {"providers": [{"id": "provider-r2", "name": "R2", "type": "cloudflare-r2", "secretAccessKey": "edited-by-hand", "sessionToken": ""}]}})";
  write_file(in_file);
  auto read = invoke("read_app_config");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->get<std::string>(), in_file);  // the file's own value wins and the text stays

  ASSERT_TRUE(invoke("write_app_config", content_args(read->get<std::string>())));
  EXPECT_EQ(read_text(path_).find("edited-by-hand"), std::string::npos);
  auto items = stored_items();
  // Still one item: the value from the file has taken the place of "older-secret" under the same
  // key.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].starts_with("provider-r2 secretAccessKey = edited-by-hand")) << items[0];
}

TEST_F(SettingsSecretsTest, ReplacingAnUnreadableFileKeepsItsProvidersItems) {
  ASSERT_TRUE(invoke("write_app_config", content_args(kDocument)));
  // One extra closing brace makes the whole file invalid JSON, while the secrets it referred to
  // are still in the keyring.
  const std::string broken = read_text(path_) + "}";
  write_file(broken);
  // The same document empties the keyring in ItemsOfDeletedProvidersAreRemoved. Here the previous
  // file cannot be parsed, so its providers are unknown and all three items must survive.
  ASSERT_TRUE(invoke("write_app_config", content_args(R"({"version": 6})")));
  EXPECT_EQ(stored_items().size(), 3u);
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(path_.parent_path()))
    if (entry.path().filename().string().starts_with("settings.json.unreadable-")) kept.push_back(entry.path());
  // The replaced file is set aside next to the new one with its bytes unchanged, so the user can
  // still repair it.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), broken);
}

TEST_F(SettingsSecretsTest, ADocumentTheBackEndCannotReadIsStoredAndReportedAsAnError) {
  const std::string unreadable =
      R"({"version": 6, "compression": {"presets": [{"id": "p", "name": "P", "output_format": "jpg", "quality": 300, "output_mode": "save-as"}]}})";
  auto written = invoke("write_app_config", content_args(unreadable));
  ASSERT_FALSE(written);
  // 300 is above 255, the largest u8. Column 106 counts from one and is the last digit of 300 in
  // the text above, so any change to the text before it moves the number.
  EXPECT_EQ(written.error(), "invalid value: integer `300`, expected u8 at line 1 column 106");
  EXPECT_EQ(read_text(path_), unreadable);  // the page owns the document: it is kept as sent

  auto fixed = invoke("write_app_config", content_args(replaced(unreadable, "300", "80")));
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_TRUE(fixed->is_null());
}

// What one run of the tool left behind. `status` stays -1 if the tool could not be started or did
// not exit normally, so it cannot be mistaken for an exit code.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the command-line tool with exactly `env`, so no session bus can be found.
CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& scratch) {
  // posix_spawn wants arrays of non-const char pointers that end in a null pointer. The pointers
  // refer to the strings in `args` and `env`, which outlive the call.
  std::vector<char*> argv{const_cast<char*>(QUENBLY_CLI_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
  // parent waits for it. O_TRUNC clears what an earlier run in the same scratch directory wrote.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  CliRun run;
  if (posix_spawn(&pid, QUENBLY_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid has returned, when the child has finished writing.
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

TEST_F(SettingsSecretsTest, WithoutASecretServiceNoSecretReachesTheDisk) {
  // The runtime directory is new and empty, so there is no bus socket to find in it either.
  const fs::path home = root_ / "home", runtime = root_ / "run", scratch = root_ / "scratch";
  for (const auto& dir : {home, runtime, scratch}) fs::create_directories(dir);
  // No DBUS_SESSION_BUS_ADDRESS is passed on, although the test process itself runs on a private
  // bus. XDG_CONFIG_HOME is the same as in SetUp, so the tool writes the very file that path_
  // names.
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                     "XDG_RUNTIME_DIR=" + runtime.string()};

  const std::string plain =
      R"({"version": 6, "upload": {"providers": [{"id": "p", "name": "P", "type": "aws-s3", "secretAccessKey": ""}]}})";
  CliRun saved = run_cli({"invoke", "write_app_config", content_args(plain).dump()}, env, scratch);
  ASSERT_EQ(saved.status, 0) << saved.err;  // settings without secrets still save
  EXPECT_EQ(read_text(path_), plain);

  // The same document with one secret filled in: with no keyring to hold it, the whole write must
  // be refused, not saved with the secret in it or silently dropped.
  std::string with_secret = replaced(plain, R"("secretAccessKey": "")", R"("secretAccessKey": "never-on-disk")");
  CliRun refused = run_cli({"invoke", "write_app_config", content_args(with_secret).dump()}, env, scratch);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Could not keep the secret access key of storage provider \u201cP\u201d in the keyring"),
            std::string::npos)
      << refused.err;
  // The error names the provider and the kind of secret but must not repeat the value.
  EXPECT_EQ(refused.err.find("never-on-disk"), std::string::npos) << refused.err;
  EXPECT_EQ(read_text(path_), plain);
  // Looks at every file under the configuration directory and not just path_, so a temporary or
  // set-aside copy holding the secret would be caught too.
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "config")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_text(entry.path()).find("never-on-disk"), std::string::npos) << entry.path();
    }
  }

  CliRun read = run_cli({"invoke", "read_app_config"}, env, scratch);
  ASSERT_EQ(read.status, 0) << read.err;
  // The tool prints the reply as JSON, here a string that itself holds the document, so it is
  // parsed once to get the stored text back.
  EXPECT_EQ(Json::parse(read.out).get<std::string>(), plain);  // the text as stored
}

}  // namespace
}  // namespace quenbly::app
