#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>

#include "app/command_table.hpp"
#include "core/ids.hpp"
#include "core/path_text.hpp"
#include "core/records.hpp"
#include "test_support.hpp"

namespace quenbly::app {
namespace {

using quenbly::testing::make_jpeg;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

// Keeps events in order of arrival. The list is public and the tests read it without the lock, so
// they must do so only after the reply, when the batch no longer delivers.
class RecordingSink : public EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    {
      // The inner block ends the lock before on_event runs. The mutex is not recursive, so a
      // handler that led to another delivery on the same thread would otherwise lock it twice.
      std::lock_guard lock(mutex);
      events.emplace_back(name, payload);
    }
    if (on_event) on_event(name, payload);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, OrderedJson>> events;
  // Runs on whichever thread delivers the event and is read without the lock, so set or clear it
  // only while no command is running.
  std::function<void(const std::string&, const OrderedJson&)> on_event;
};

class RecordingFileManager : public FileManager {
 public:
  std::expected<void, std::string> show_item(const std::filesystem::path& path) override {
    shown.push_back(path);
    return {};
  }
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
    // Folders land in the same list as items, so shown tells which path was asked for but not by
    // which method.
    return show_item(folder);
  }
  std::vector<std::filesystem::path> shown;
};

class BatchCommandsTest : public ::testing::Test {
 protected:
  // Blocks until the callback has fulfilled the promise. The lambda holds the local promise by
  // reference, which is valid because get() keeps this frame alive until then. A command that
  // never replied would hang the test, and one that replied twice would make set_value throw.
  CommandReply call(const std::string& name, Json args) {
    std::promise<CommandReply> reply;
    dispatcher_.invoke(name, std::move(args), [&](CommandReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  // Writes photo.jpg anew on each call, so a test that overwrote the source gets the 48 by 32
  // original back with its next arguments. Tests erase or change single keys to make their
  // variants.
  Json batch_args(const std::string& job_id) {
    const auto bytes = make_jpeg(48, 32, 95, true);
    write_bytes(dir_ / "photo.jpg", bytes);
    // The byte count, width and height must agree with the picture made above.
    ImageInfo image{random_uuid_v4(), (dir_ / "photo.jpg").string(), "photo.jpg", "jpg", bytes.size(), 48, 32, ""};
    return Json{{"images", Json::array({Json(image.to_json())})},
                {"settings", {{"output_format", "jpg"}, {"quality", 70}}},
                {"outputDir", (dir_ / "out").string()},
                {"overwrite", false},
                {"filenameStrategy", "suffix"},
                {"filenameSuffix", "-small"},
                {"jobId", job_id}};
  }

  // Members are built in this order and destroyed in reverse, and later ones use earlier ones:
  // state_home_ needs the path of state_, context_ the sink and file manager, dispatcher_ the
  // table, context and pool. Moving one above what it uses would hand over an object not yet
  // built.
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
  // The whole list is compared, so an added, dropped or reordered progress step fails here, not
  // just a wrong end value.
  EXPECT_EQ(progress, (std::vector<int>{4, 8, 22, 36, 84, 92, 100}));
  // The closing event carries the same object as the reply. Comparing the dumps also compares the
  // order of keys.
  EXPECT_EQ(sink_.events.back().second.dump(), result.dump());
}

// The batch still ends as done: an id that cannot be used in an event name costs the progress
// reports, not the work.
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
  // The output folder was not even created, so the missing key was found before the batch began.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));

  // outputDir, unlike overwrite, may be absent. With overwrite set the result is photo.jpg itself:
  // the "-small" suffix from batch_args is not applied.
  args = batch_args("j");
  args.erase("outputDir");
  args["overwrite"] = true;
  TempDir data;
  ScopedEnv data_home("XDG_DATA_HOME", data.path().string());
  auto overwrite = call("compress_batch", args);
  ASSERT_TRUE(overwrite) << overwrite.error();
  EXPECT_EQ((*overwrite)[0]["temp_path"], (dir_ / "photo.jpg").string());
}

TEST_F(BatchCommandsTest, SaveResultsAndRevealInFolder) {
  auto compressed = call("compress_batch", batch_args("j"));
  ASSERT_TRUE(compressed) << compressed.error();
  // Goes through text, as a reply does on its way to the page and back, and turns the ordered JSON
  // into the type that call takes.
  const Json results = Json::parse(compressed->dump());
  auto saved = call("save_results", {{"results", results},
                                     {"outputDir", (dir_ / "copies").string()},
                                     {"overwrite", false},
                                     {"originalPaths", {"/photos/cat.png"}}});
  ASSERT_TRUE(saved) << saved.error();
  // The new name joins the stem of the original path with the extension of the compressed file:
  // cat.png and photo-small.jpg give cat.jpg. /photos/cat.png need not exist, as it only supplies
  // the name.
  EXPECT_EQ(saved->dump(), OrderedJson::array({(dir_ / "copies/cat.jpg").string()}).dump());

  auto shown = call("reveal_in_folder", {{"path", (dir_ / "copies/cat.jpg").string()}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->is_null());
  auto missing = call("reveal_in_folder", {{"path", (dir_ / "deleted.png").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Path does not exist");
  // Exactly one entry: the refused path never reached the file manager.
  EXPECT_EQ(file_manager_.shown, std::vector<std::filesystem::path>{dir_ / "copies/cat.jpg"});
}

// Only what a batch of this process wrote is copied, and only over its own source: a page that
// sends other paths cannot have one file copied over another.
TEST_F(BatchCommandsTest, SaveResultsCopiesOnlyThisProcesssOutputsOverTheirOwnSources) {
  auto compressed = call("compress_batch", batch_args("j"));
  ASSERT_TRUE(compressed) << compressed.error();
  const std::string output = (*compressed)[0]["temp_path"].get<std::string>();
  write_bytes(dir_ / "secret.txt", {7, 7});
  write_bytes(dir_ / "victim.jpg", {1});
  // Builds a result as a page could make it up, with a chosen temp_path and arbitrary other
  // values.
  const auto result_at = [](const std::string& path) {
    return Json::array({{{"id", "a"}, {"compressed_size", 2}, {"ratio", 0.5}, {"temp_path", path}}});
  };
  // The first two name a file that no batch wrote; the second is spelled through the output
  // folder, so comparing only the start of the path would let it pass. The third uses a genuine
  // output but aims it at a file that is not its source.
  struct Case {
    std::string temp_path, original;
    bool overwrite;
    std::string error;
  } cases[] = {
      {(dir_ / "secret.txt").string(), "/photos/a.png", false,
       (dir_ / "secret.txt").string() + " is not an output of this session"},
      {(dir_ / "out/../secret.txt").string(), "/photos/a.png", false,
       (dir_ / "out/../secret.txt").string() + " is not an output of this session"},
      {output, (dir_ / "victim.jpg").string(), true,
       (dir_ / "victim.jpg").string() + " is not the source of " + output},
  };
  for (const auto& c : cases) {
    auto refused = call("save_results", {{"results", result_at(c.temp_path)},
                                         {"outputDir", (dir_ / "copies").string()},
                                         {"overwrite", c.overwrite},
                                         {"originalPaths", {c.original}}});
    ASSERT_FALSE(refused) << c.temp_path;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(quenbly::testing::read_bytes(dir_ / "victim.jpg"), (std::vector<std::uint8_t>{1}));
  // a.txt is the name the first two cases would have produced, from the stem of a.png and the
  // extension of secret.txt.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "copies/a.txt"));

  // The counterpart to the refusals: the same output over the photo it was made from is accepted,
  // and both files then hold the same bytes.
  auto own = call("save_results", {{"results", result_at(output)},
                                   {"outputDir", ""},
                                   {"overwrite", true},
                                   {"originalPaths", {(dir_ / "photo.jpg").string()}}});
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(quenbly::testing::read_bytes(dir_ / "photo.jpg"), quenbly::testing::read_bytes(output));
}

// Linux names are bytes: names that are not UTF-8 go out to the page and come back as the same
// files, through every command, and every reply and event can be written as JSON.
TEST_F(BatchCommandsTest, NamesThatAreNotUtf8ReachTheirOwnFilesThroughEveryCommand) {
  const auto bytes = make_jpeg(48, 32, 95, true);
  // A lone 0xe9 or 0xe8 before a dot is not valid UTF-8. The dot also ends the hex escape; a
  // following letter from a to f would be read as part of it.
  const std::string e_acute = (dir_ / "caf\xe9.jpg").native(), e_grave = (dir_ / "caf\xe8.jpg").native();
  write_bytes(e_acute, bytes);
  write_bytes(e_grave, make_jpeg(40, 30, 95, true));
  const std::string out = (dir_ / "out\xff").native();

  auto loaded = call("load_images", {{"paths", paths_to_json_text({e_acute, e_grave})}});
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  const Json images = Json::parse(loaded->dump());  // as the page gets and returns them
  // The display name has U+FFFD in place of the bad byte, so it cannot tell the two files apart.
  // The path text has to carry the difference.
  EXPECT_EQ(images[0]["name"], "caf\ufffd.jpg");

  auto compressed = call("compress_batch", {{"images", images},
                                            {"settings", {{"output_format", "webp"}, {"quality", 70}}},
                                            {"outputDir", path_to_json_text(out)},
                                            {"overwrite", false},
                                            {"filenameStrategy", "original"},
                                            {"filenameSuffix", ""},
                                            {"jobId", "j"}});
  ASSERT_TRUE(compressed) << compressed.error();
  const Json results = Json::parse(compressed->dump());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["status"], "done") << results[0];
  // Decoding the text must restore the exact bytes, in the file name and in the folder name ending
  // in 0xff.
  EXPECT_EQ(path_from_json_text(results[0]["temp_path"].get<std::string>()), out + "/caf\xe9.webp");
  EXPECT_EQ(path_from_json_text(results[1]["temp_path"].get<std::string>()), out + "/caf\xe8.webp");
  EXPECT_TRUE(std::filesystem::exists(out + "/caf\xe9.webp"));
  EXPECT_TRUE(std::filesystem::exists(out + "/caf\xe8.webp"));
  for (const auto& [name, payload] : sink_.events) EXPECT_NO_THROW((void)payload.dump()) << name;

  auto saved = call("save_results", {{"results", results},
                                     {"outputDir", path_to_json_text(out + "/copies")},
                                     {"overwrite", false},
                                     {"originalPaths", paths_to_json_text({e_acute, e_grave})}});
  ASSERT_TRUE(saved) << saved.error();
  // Two distinct copies are expected; had both names been reduced to their display form, they
  // would have collided.
  EXPECT_EQ(paths_from_json_text(Json::parse(saved->dump()).get<std::vector<std::string>>()),
            (std::vector<std::string>{out + "/copies/caf\xe9.webp", out + "/copies/caf\xe8.webp"}));

  auto shown = call("reveal_in_folder", {{"path", results[1]["temp_path"]}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(file_manager_.shown.back().native(), out + "/caf\xe8.webp");
}

TEST_F(BatchCommandsTest, CancelBatchStopsTheBatchOfItsJobIdOnly) {
  // Unknown (or finished) ids are no error; the id is required.
  auto unknown = call("cancel_batch", {{"jobId", "no-such-job"}});
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_TRUE(unknown->is_null());
  EXPECT_EQ(call("cancel_batch", Json::object()).error(),
            "invalid args `jobId` for command `cancel_batch`: missing required key jobId");

  // Stopped while it runs: the image is given up before encoding, nothing is written.
  sink_.on_event = [this](const std::string& name, const OrderedJson&) {
    // Uses invoke with an empty callback because waiting through call would hold up the batch
    // inside its own event. The handler fires on each event of this job and so repeats the cancel.
    if (name == "compress-progress:live") dispatcher_.invoke("cancel_batch", {{"jobId", "live"}}, [](CommandReply) {});
  };
  auto live = call("compress_batch", batch_args("live"));
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ((*live)[0]["status"], "pending");
  EXPECT_EQ(sink_.events.back().second.dump(), (*live)[0].dump());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/photo-small.jpg"));

  // A stop that reaches the engine before its batch has started is kept for it.
  sink_.on_event = nullptr;
  sink_.events.clear();
  // call returns only after the cancel has been answered, so it surely precedes the batch. The
  // parts of this test use different job ids, so a cancel meant for one does not touch the next.
  ASSERT_TRUE(call("cancel_batch", {{"jobId", "early"}}));
  auto early = call("compress_batch", batch_args("early"));
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ((*early)[0]["status"], "pending");
  // Unlike the live batch, which had begun to report, this one sends no event at all.
  EXPECT_TRUE(sink_.events.empty());

  // Other batches, and a later batch, run to their end.
  auto other = call("compress_batch", batch_args("other"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ((*other)[0]["status"], "done");
  // The same path was checked to be absent after the live batch, so this file comes from a later
  // run.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/photo-small.jpg"));
}

}  // namespace
}  // namespace quenbly::app
