/*
 * Exercises reading, editing and saving the settings file on a real file system. The fixture
 * points XDG_CONFIG_HOME at a temporary folder, so the functions under test resolve the same path
 * that the helpers write and read directly. Tests put text in place, call the reader, the workflow
 * selection or the text writer, then compare the returned value or the file's bytes. One test runs
 * page saves and menu switches on two threads while a third keeps reading the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/workflow_switch.hpp"
#include "settings/config_file.hpp"
#include "settings/config_path.hpp"
#include "settings/workflow_selection.hpp"

namespace quenbly::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Points XDG_CONFIG_HOME at a fresh folder for the test's settings.json.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in the buffer it is given, so the string must be writable and
    // holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "quenbly-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    path_ = root_ / "config" / "app.quenbly.desktop" / "settings.json";
  }
  void TearDown() override {
    // A variable that was not set is unset again, not left as an empty string.
    if (saved_xdg_)
      ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  void write_file(const std::string& text) {
    fs::create_directories(path_.parent_path());
    // The unnamed stream is closed at the end of this statement, so the whole text is in the file
    // before the next call reads it.
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string file_text() const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_;
  fs::path path_;
  std::optional<std::string> saved_xdg_;
};

TEST_F(SettingsFileTest, ConfigPathFollowsXdgConfigHome) {
  auto path = resolve_app_config_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, path_);

  const char* home = std::getenv("HOME");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // the XDG rules ignore it
  auto fallback = resolve_app_config_path();
  ASSERT_TRUE(fallback) << fallback.error();
  // The folder can be worked out here only when HOME is set; without it the test asks just that a
  // path is found.
  if (home) {
    EXPECT_EQ(*fallback, fs::path(home) / ".config/app.quenbly.desktop/settings.json");
  }
}

// 20,000 arrays inside one another under a member: a corrupt file that cost minutes and
// gigabytes to read when every level was taken in.
const std::string kDeeplyNested = "{\"compression\": " + std::string(20'000, '[') + std::string(20'000, ']') + "}";

TEST_F(SettingsFileTest, ReadingFailsWithTheProblemAndItsPlace) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\n  \"compression\": {\n    \"presets\": [\n      {\"id\": \"p\", \"name\": \"P\", \"output_format\": "
       "\"png\", "
       "\"quality\": 300, \"output_mode\": \"save-as\"}\n    ]\n  }\n}",
       "invalid value: integer `300`, expected u8 at line 4 column 69"},
      {"{\n  \"lastRun\": {\n    \"outputDir\": \"/tmp/out\"\n  }\n}",
       "missing field `completedAt` at line 4 column 3"},
      {"{\n  \"workflows\": {\"selectedWorkflowId\": \"a\", \"selectedWorkflowId\": \"b\"}\n}",
       "duplicate field `selectedWorkflowId` at line 2 column 63"},
      {"{\"version\": \"6\"}", "invalid type: string \"6\", expected u8 at line 1 column 15"},
      {"{\"version\": 6}\n{}",
       "parse error at line 2, column 1: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"[]", "invalid type: sequence, expected struct AppConfigFile at line 1 column 2"},
      {"{\"preferences\": {\"locale\": \"\xff\"}}", "stream did not contain valid UTF-8"},
      {kDeeplyNested.c_str(), "nested deeper than 64 levels at line 1 column 80"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    auto config = read_app_config_file();
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), c.error) << c.text;
  }
}

TEST_F(SettingsFileTest, NoFileAndNoLastRunAreNotErrors) {
  auto absent = read_app_config_file();
  ASSERT_TRUE(absent) << absent.error();
  // The result has two layers: the outer one tells whether reading worked, the inner one is empty
  // when there is no file.
  EXPECT_FALSE(*absent);

  write_file(R"({"lastRun": null, "preferences": {"locale": "zh-CN"}})");
  auto config = read_app_config_file();
  // Both layers are checked before the config is used, as an absent file would pass the first
  // check alone.
  ASSERT_TRUE(config && *config);
  EXPECT_FALSE((*config)->last_run);
  EXPECT_EQ((*config)->preferences.locale, "zh-CN");
}

TEST_F(SettingsFileTest, LastRunOutputDirIsKeptAsStoredUnlessBlank) {
  EXPECT_EQ(read_last_run_output_dir().value(), std::nullopt);  // no file
  // Blank covers spaces as well as the empty string, yet a folder that is not blank keeps its
  // outer spaces: "   " gives nothing, while "  /tmp/out  " comes back unchanged.
  struct Case {
    const char* last_run;
    std::optional<std::string> folder;
  } cases[] = {
      {R"({"outputDir": "  /tmp/out  ", "completedAt": "x", "successCount": 2, "failedCount": 0})", "  /tmp/out  "},
      {R"({"outputDir": "   ", "completedAt": "x", "successCount": 2, "failedCount": 0})", std::nullopt},
      {R"({"outputDir": "", "completedAt": "x", "successCount": 0, "failedCount": 1})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(std::string(R"({"lastRun": )") + c.last_run + "}");
    auto folder = read_last_run_output_dir();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, c.folder) << c.last_run;
  }
  // A last run that lacks a member is an error and not simply "no folder". Column 37 is the brace
  // that closes the lastRun object.
  write_file(R"({"lastRun": {"outputDir": "/tmp/out"}})");
  auto broken = read_last_run_output_dir();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "missing field `completedAt` at line 1 column 37");
}

// As the page writes it: members the back end never reads must survive its own edits.
constexpr const char* kPageDocument = R"({
  "version": 6,
  "compression": {
    "selectedPresetId": "preset-basic-save-as",
    "presets": [
      {
        "id": "preset-basic-save-as",
        "name": "Basic",
        "output_format": "original",
        "quality": 80,
        "output_mode": "save-as",
        "output_dir": "",
        "filenameStrategy": "suffix",
        "filenameSuffix": "_min",
        "builtIn": true,
        "nameCustomized": false
      }
    ]
  },
  "resize": {
    "selectedPresetId": "resize-1600",
    "presets": [
      {
        "id": "resize-1600",
        "name": "Blog",
        "mode": "long-edge",
        "value": 1600,
        "builtIn": true,
        "nameCustomized": false
      }
    ]
  },
  "workflows": {
    "selectedWorkflowId": "workflow-compress-only",
    "items": [
      {
        "id": "workflow-compress-only",
        "name": "Compress only",
        "steps": [
          {
            "id": "step-1",
            "type": "compression",
            "presetId": "preset-basic-save-as"
          }
        ],
        "builtIn": true,
        "nameCustomized": false
      },
      {
        "id": "workflow-compress-and-upload",
        "name": "Compress and upload",
        "steps": [
          {
            "id": "step-2",
            "type": "compression",
            "presetId": "preset-webp-save-as"
          },
          {
            "id": "step-3",
            "type": "upload",
            "providerId": "",
            "pathTemplate": "{yyyy}/{mm}/{dd}",
            "filenameStrategy": "original"
          }
        ],
        "builtIn": true,
        "nameCustomized": true,
        "comment": "kept"
      },
      {
        "id": "workflow-resize-only",
        "name": "Resize",
        "steps": [
          {
            "id": "step-4",
            "type": "resize",
            "presetId": "resize-1600"
          }
        ]
      }
    ]
  },
  "lastRun": null,
  "futureFeature": {
    "enabled": true,
    "ratio": 0.25
  }
})";

// Changes the first match only, so the pattern must be specific enough to hit the intended member.
// If it is absent the expectation fails, and replace then throws std::out_of_range because npos
// lies past the end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The new preset comes from the compression step of the chosen workflow. That preset,
// preset-webp-save-as, is not in the document's own preset list, so the selection has to take the
// id as it stands in the step.
TEST_F(SettingsFileTest, SelectingAWorkflowChangesOnlyTheTwoSelections) {
  write_file(kPageDocument);
  ASSERT_TRUE(select_workflow("workflow-compress-and-upload"));
  std::string expected = replaced(kPageDocument, R"("selectedWorkflowId": "workflow-compress-only")",
                                  R"("selectedWorkflowId": "workflow-compress-and-upload")");
  expected = replaced(expected, R"("selectedPresetId": "preset-basic-save-as")",
                      R"("selectedPresetId": "preset-webp-save-as")");
  // Comparing the whole text also pins the member order, the two-space indent, members such as
  // futureFeature and comment, and the absence of a final newline.
  EXPECT_EQ(file_text(), expected);

  // Without a compression step the preset selection stays.
  ASSERT_TRUE(select_workflow("workflow-resize-only"));
  EXPECT_EQ(file_text(), replaced(expected, R"("selectedWorkflowId": "workflow-compress-and-upload")",
                                  R"("selectedWorkflowId": "workflow-resize-only")"));
}

// A member that was missing goes at the end of its object: selectedWorkflowId lands after items,
// and compression after lastRun. The one-line input also shows that the file is laid out afresh on
// writing, with lastRun still an explicit null.
TEST_F(SettingsFileTest, SelectingCreatesMissingSections) {
  write_file(
      R"({"workflows": {"items": [{"id": "w", "name": "W", "steps": [{"id": "s", "type": "compression", "presetId": "p"}]}]}, "lastRun": null})");
  ASSERT_TRUE(select_workflow("w"));
  EXPECT_EQ(file_text(), R"({
  "workflows": {
    "items": [
      {
        "id": "w",
        "name": "W",
        "steps": [
          {
            "id": "s",
            "type": "compression",
            "presetId": "p"
          }
        ]
      }
    ],
    "selectedWorkflowId": "w"
  },
  "lastRun": null,
  "compression": {
    "selectedPresetId": "p"
  }
})");
}

class RecordingSink : public app::EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    // The payload is kept as JSON text, so a string payload appears with its quotes after the
    // event name.
    events.push_back(name + " " + payload.dump());
  }
  std::vector<std::string> events;
};

TEST_F(SettingsFileTest, FailedSwitchLeavesTheFileAndSendsNothing) {
  RecordingSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  auto no_file = app::switch_tray_workflow(context, "workflow-compress-only");
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error(), "App config not found");
  // A failed switch must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(path_));

  write_file(kPageDocument);
  // Ids are matched whole and by case: an empty id, other capitals and a prefixed id are all
  // refused.
  for (const char* id : {"", "Workflow-Compress-Only", "workflow::workflow-compress-only"}) {
    auto unknown = app::switch_tray_workflow(context, id);
    ASSERT_FALSE(unknown) << id;
    EXPECT_EQ(unknown.error(), "Workflow not found");
  }
  EXPECT_EQ(file_text(), kPageDocument);
  EXPECT_TRUE(sink.events.empty());

  // Switching to the selected workflow still writes and tells the page.
  ASSERT_TRUE(app::switch_tray_workflow(context, "workflow-compress-only"));
  // The bytes stay equal because both selections already had these values and the document is
  // already in the writer's layout.
  EXPECT_EQ(file_text(), kPageDocument);
  // Exactly one event in the list also shows that the four refused switches above sent none.
  EXPECT_EQ(sink.events, std::vector<std::string>{"quenbly:preset-changed \"workflow-compress-only\""});
}

// The page saves its document from a task thread while the menu switches workflows on the
// window's thread. A switch reads, edits and rewrites the file; a save that lands in between
// must not be undone by it. A watcher sees the page's counter only ever grow.
TEST_F(SettingsFileTest, APageSaveAndAMenuSwitchAtOnceLoseNothing) {
  // The counter sits in a resize preset, which a menu switch has no reason to edit. It thereby
  // exposes a stale rewrite: if a switch read the file at 5, the page saved 6 and the switch then
  // wrote its copy, the watcher would note "5 after 6".
  const auto page_document = [](int counter) {
    return replaced(kPageDocument, R"("value": 1600)", R"("value": )" + std::to_string(counter));
  };
  // Written before the threads start, so that the watcher's first read finds a complete document.
  ASSERT_TRUE(write_app_config_text(path_, page_document(0)));
  constexpr int kRounds = 40;
  std::atomic<bool> done = false;
  std::mutex problems_lock;
  std::vector<std::string> problems;
  // Called from the watcher, the menu thread and the test's own thread, hence the lock around the
  // shared list.
  const auto note = [&](std::string problem) {
    std::lock_guard lock(problems_lock);
    problems.push_back(std::move(problem));
  };
  std::thread watcher([&] {
    int highest = 0;
    while (!done) {
      // Parsing with exceptions off gives a discarded value for bad text. An exception leaving a
      // thread function would end the whole program. An empty or cut-off file is discarded too, so
      // a save has to replace the file in one step.
      const Json seen = Json::parse(file_text(), nullptr, false);
      if (seen.is_discarded()) {
        note("a half-written file");
        continue;
      }
      const int counter = seen.at("resize").at("presets").at(0).at("value").get<int>();
      if (counter < highest) note(std::to_string(counter) + " after " + std::to_string(highest));
      // The maximum is kept after a drop, so later reads are still measured against the highest
      // counter seen.
      highest = std::max(highest, counter);
    }
  });
  std::thread menu([&] {
    for (int i = 0; i < kRounds; ++i)
      if (auto switched = select_workflow(i % 2 ? "workflow-compress-only" : "workflow-resize-only"); !switched)
        note(switched.error());
  });
  for (int i = 1; i <= kRounds; ++i)
    if (auto saved = write_app_config_text(path_, page_document(i)); !saved) note(saved.error());
  // The order matters: the watcher must keep reading until the page saves and the menu switches
  // are both over, and joining it before the list is read makes the unlocked access below sound.
  menu.join();
  done = true;
  watcher.join();
  EXPECT_EQ(problems, std::vector<std::string>{});
  const Json last = Json::parse(file_text());
  // The last page save writes 40, and a switch that finishes after it must carry that number
  // along. The selected workflow is not checked, because each page save puts back the document's
  // own selection and either side may finish last.
  EXPECT_EQ(last.at("resize").at("presets").at(0).at("value"), kRounds);
}

TEST_F(SettingsFileTest, WritingKeepsAFileThePageCouldNotHaveRead) {
  auto first = write_app_config_text(path_, "{}");  // creates the folders
  ASSERT_TRUE(first) << first.error();
  // On success the inner value is the path where the previous file was kept; it is empty here
  // because there was no file to keep.
  EXPECT_FALSE(*first);
  EXPECT_EQ(file_text(), "{}");

  // Cut short, and valid JSON followed by a NUL byte and more (a reader that stops at the NUL
  // would take the file for readable).
  for (const std::string& unreadable :
       {std::string("{\"upload\": {\"providers\": ["), "{\"version\": 6}\0{\"providers\": [1]}"s, kDeeplyNested}) {
    SCOPED_TRACE(unreadable);
    // The s literal carries its own length, so the bytes after the NUL reach the file; a plain
    // literal turned into a string would end at the NUL.
    write_file(unreadable);
    auto second = write_app_config_text(path_, "{\"version\": 6}");
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(*second);
    EXPECT_EQ(file_text(), "{\"version\": 6}");
    std::ifstream kept(**second, std::ios::binary);
    // The kept copy must match byte for byte, including whatever follows the NUL.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), unreadable);
    EXPECT_EQ((*second)->parent_path(), path_.parent_path());
    EXPECT_TRUE((*second)->filename().string().starts_with("settings.json.unreadable-"));
    // Removed so that the next round starts without a kept copy from this one.
    fs::remove(**second);
  }
}

}  // namespace
}  // namespace quenbly::settings
