#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/command_table.hpp"
#include "core/ids.hpp"
#include "core/records.hpp"
#include "test_support.hpp"

namespace quenbly::app {
namespace {

using quenbly::testing::make_jpeg;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

class RecordingSink : public EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(name, payload);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, OrderedJson>> events;
};

class RecordingFileManager : public FileManager {
 public:
  std::expected<void, std::string> show_item(const std::filesystem::path& path) override {
    shown.push_back(path);
    return {};
  }
  std::vector<std::filesystem::path> shown;
};

class BatchCommandsTest : public ::testing::Test {
 protected:
  CommandReply call(const std::string& name, Json args) {
    std::promise<CommandReply> reply;
    dispatcher_.invoke(name, std::move(args), [&](CommandReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  Json batch_args(const std::string& job_id) {
    const auto bytes = make_jpeg(48, 32, 95, true);
    write_bytes(dir_ / "photo.jpg", bytes);
    ImageInfo image{random_uuid_v4(), (dir_ / "photo.jpg").string(), "photo.jpg", "jpg", bytes.size(), 48, 32, ""};
    return Json{{"images", Json::array({Json(image.to_json())})},
                {"settings", {{"output_format", "jpg"}, {"quality", 70}}},
                {"outputDir", (dir_ / "out").string()},
                {"overwrite", false},
                {"filenameStrategy", "suffix"},
                {"filenameSuffix", "-small"},
                {"jobId", job_id}};
  }

  TempDir dir_, state_;
  ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
  RecordingSink sink_;
  RecordingFileManager file_manager_;
  AppContext context_{.events = EventEmitter(sink_), .tray_state = {}, .file_manager = &file_manager_};
  jobs::WorkerPool runtime_{2};
  CommandTable table_ = build_command_table();
  Dispatcher dispatcher_{table_, context_, runtime_};
};

TEST_F(BatchCommandsTest, CompressBatchNamesItsEventsAfterTheJobId) {
  auto reply = call("compress_batch", batch_args("job-1-abc"));
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 1u);
  const OrderedJson& result = (*reply)[0];
  EXPECT_EQ(result["status"], "done");
  EXPECT_EQ(result["temp_path"], (dir_ / "out/photo-small.jpg").string());
  std::vector<int> progress;
  for (const auto& [name, payload] : sink_.events) {
    EXPECT_EQ(name, "compress-progress:job-1-abc");
    progress.push_back(payload["progress"].get<int>());
  }
  EXPECT_EQ(progress, (std::vector<int>{4, 8, 22, 36, 84, 92, 100}));
  EXPECT_EQ(sink_.events.back().second.dump(), result.dump());
}

TEST_F(BatchCommandsTest, AJobIdWithASpaceSendsNoEventsButReturnsEveryResult) {
  auto reply = call("compress_batch", batch_args("job 1"));
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 1u);
  EXPECT_EQ((*reply)[0]["status"], "done");
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(BatchCommandsTest, ArgumentsAreCheckedBeforeAnyWork) {
  Json args = batch_args("j");
  args.erase("overwrite");
  auto refused = call("compress_batch", args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `overwrite` for command `compress_batch`: missing required key overwrite");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));

  args = batch_args("j");
  args.erase("outputDir");
  args["overwrite"] = true;
  auto overwrite = call("compress_batch", args);
  ASSERT_TRUE(overwrite) << overwrite.error();
  EXPECT_EQ((*overwrite)[0]["temp_path"], (dir_ / "photo.jpg").string());
}

TEST_F(BatchCommandsTest, SaveResultsAndRevealInFolder) {
  write_bytes(dir_ / "tmp.webp", {1, 2, 3});
  Json results = Json::array({{{"id", "a"}, {"compressed_size", 3}, {"ratio", 0.5}, {"temp_path", (dir_ / "tmp.webp").string()}}});
  auto saved = call("save_results", {{"results", results}, {"outputDir", (dir_ / "copies").string()}, {"overwrite", false},
                                     {"originalPaths", {"/photos/cat.png"}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->dump(), OrderedJson::array({(dir_ / "copies/cat.webp").string()}).dump());

  auto shown = call("reveal_in_folder", {{"path", (dir_ / "copies/cat.webp").string()}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->is_null());
  auto missing = call("reveal_in_folder", {{"path", (dir_ / "deleted.png").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Path does not exist");
  EXPECT_EQ(file_manager_.shown, std::vector<std::filesystem::path>{dir_ / "copies/cat.webp"});
}

}  // namespace
}  // namespace quenbly::app
