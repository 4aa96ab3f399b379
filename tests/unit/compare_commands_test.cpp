/*
 * Runs render_image, prepare_view and compare_images through the real command table on files in a
 * temporary folder. The fixture's call sends JSON arguments through the dispatcher and waits for
 * the reply. Pixels do not travel in that reply; they are taken from the context's store by the
 * address it names. Pictures decoded ahead stay in the context's view_rasters, whose byte count
 * shows whether a later render decoded again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "app/command_table.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/encode/jpeg.hpp"
#include "compressor/resize/lanczos.hpp"
#include "core/path_text.hpp"
#include "test_support.hpp"

namespace quenbly::app {
namespace {

using quenbly::testing::make_jpeg;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

class NoEvents : public EventSink {
 public:
  void deliver(const std::string&, const OrderedJson&) override {}
};

class CompareCommandsTest : public ::testing::Test {
 protected:
  // Blocks until the command replies. The callback writes to a promise on this stack frame, so
  // returning earlier would leave it dangling.
  CommandReply call(const std::string& name, Json args) {
    std::promise<CommandReply> reply;
    dispatcher_.invoke(name, std::move(args), [&](CommandReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  // The pixels of a render_image reply, fetched as the page fetches them: once.
  RenderedPicture shown(const OrderedJson& reply) {
    const OrderedJson& picture = reply["picture"];
    auto taken = context_.rendered_pictures.take(picture["address"].get<std::string>());
    EXPECT_TRUE(taken);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed take is reported
    // above and an empty picture handed back.
    if (!taken) return {};
    EXPECT_EQ(picture["width"], taken->width);
    EXPECT_EQ(picture["height"], taken->height);
    EXPECT_EQ(picture["channels"], taken->channels);
    EXPECT_EQ(taken->pixels.size(), std::size_t{taken->width} * taken->height * taken->channels);
    EXPECT_FALSE(context_.rendered_pictures.take(picture["address"].get<std::string>())) << "fetched once";
    return std::move(*taken);
  }

  // Order matters: members are built from top to bottom, and the context needs the sink, while the
  // dispatcher needs the table, the context and the pool.
  TempDir dir_;
  NoEvents sink_;
  AppContext context_{.events = EventEmitter(sink_), .tray_state = {}};
  jobs::WorkerPool runtime_{2};
  CommandTable table_ = build_command_table();
  Dispatcher dispatcher_{table_, context_, runtime_};
};

TEST_F(CompareCommandsTest, RenderImageShowsARegionAtFullSizeExactlyAsDecoded) {
  write_bytes(dir_ / "photo.jpg", make_jpeg(300, 200, 85, true));
  // The region runs past the right edge: 300 - 250 leaves 50 columns of the 512 asked for, while
  // its 20 rows fit whole. The reply's own width and height stay those of the full picture.
  auto reply = call("render_image", {{"path", (dir_ / "photo.jpg").string()},
                                     {"scale", 1},
                                     {"region", {{"x", 250}, {"y", 10}, {"width", 512}, {"height", 20}}}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["width"], 300);
  EXPECT_EQ((*reply)["height"], 200);
  EXPECT_EQ((*reply)["format"], "jpg");
  const RenderedPicture image = shown(*reply);
  ASSERT_EQ(image.channels, 3u) << "an opaque picture goes as RGB";
  ASSERT_EQ(image.width, 50u);
  ASSERT_EQ(image.height, 20u);
  auto decoded = compressor::decode_image(dir_ / "photo.jpg");
  ASSERT_TRUE(decoded);
  // Row y and column x of the region are row 10 + y and column 250 + x of the decoded picture,
  // which is 300 pixels wide. The region's first value is therefore decoded value (10 * 300 + 250)
  // * 3 = 9750.
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 50; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(image.pixels[(y * 50 + x) * 3 + c], decoded->pixels[((10 + y) * 300 + 250 + x) * 3 + c])
            << x << "," << y;
}

TEST_F(CompareCommandsTest, RenderImageFitsTheWholeImageAtASmallScale) {
  write_bytes(dir_ / "photo.jpg", make_jpeg(640, 480, 85, false));
  // 640 * 0.2 = 128 and 480 * 0.2 = 96; the reply still reports the source width of 640.
  auto reply = call("render_image", {{"path", (dir_ / "photo.jpg").string()}, {"scale", 0.2}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["width"], 640);
  const RenderedPicture image = shown(*reply);
  EXPECT_EQ(image.width, 128u);
  EXPECT_EQ(image.height, 96u);
}

// Decoded ahead for a 160 x 120 stage: the 640 x 480 JPEG at a quarter (its DCT reduction for a
// fit at 0.25), the 320 x 240 one at a half; the render for that stage then decodes nothing more.
// A missing file is left for its own render to report.
TEST_F(CompareCommandsTest, PrepareViewDecodesWhatTheFittedRenderNeeds) {
  // Two pictures of 160 x 120 RGB pixels, one byte a channel: 57600 bytes each, 115200 for a call.
  const std::size_t per_call = 160 * 120 * 3 * 2;
  std::size_t decoded = 0;
  for (const bool ahead : {false, true}) {
    // The second pass uses new file names, so its pictures are decoded anew rather than found from
    // the first; the held total grows from 115200 to 230400 bytes.
    const auto big = dir_ / (ahead ? "big-ahead.jpg" : "big.jpg");
    const auto small = dir_ / (ahead ? "small-ahead.jpg" : "small.jpg");
    write_bytes(big, make_jpeg(640, 480, 85, false));
    write_bytes(small, make_jpeg(320, 240, 85, false));
    // The missing file stands between the two real ones, so the total below also shows that it
    // does not stop the picture after it.
    auto prepared = call("prepare_view", {{"paths", {big.string(), (dir_ / "gone.jpg").string(), small.string()}},
                                          {"width", 160},
                                          {"height", 120},
                                          {"ahead", ahead}});
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_TRUE(prepared->is_null());
    decoded += per_call;
    EXPECT_EQ(context_.view_rasters.held_bytes(), decoded) << "ahead " << ahead;
    for (const auto& [path, scale] : {std::pair{big, 0.25}, std::pair{small, 0.5}}) {
      auto reply = call("render_image", {{"path", path.string()}, {"scale", scale}});
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(shown(*reply).width, 160u) << path;
    }
    EXPECT_EQ(context_.view_rasters.held_bytes(), decoded) << "nothing decoded twice; ahead " << ahead;
  }
}

TEST_F(CompareCommandsTest, CompareImagesScoresOutputsAgainstTheirOriginal) {
  const auto original = dir_ / "photo.jpg";
  write_bytes(original, make_jpeg(256, 192, 95, false));
  // A byte copy decodes to the same pixels, hence a score of exactly 1.
  write_bytes(dir_ / "kept.jpg", testing::read_bytes(original));
  auto decoded = compressor::decode_image(original);
  ASSERT_TRUE(decoded);
  write_bytes(dir_ / "small.jpg", *compressor::jpeg::compress(*decoded, 20));
  write_bytes(dir_ / "resized.jpg", *compressor::jpeg::compress(compressor::lanczos_resize(*decoded, 128, 96), 90));

  auto kept = call("compare_images", {{"original", original.string()}, {"output", (dir_ / "kept.jpg").string()}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ((*kept)["ssim"], 1.0);

  auto small = call("compare_images", {{"original", original.string()}, {"output", (dir_ / "small.jpg").string()}});
  ASSERT_TRUE(small) << small.error();
  EXPECT_LT((*small)["ssim"].get<double>(), 0.99);
  EXPECT_GT((*small)["ssim"].get<double>(), 0.5);

  auto resized = call("compare_images", {{"original", original.string()}, {"output", (dir_ / "resized.jpg").string()}});
  ASSERT_TRUE(resized) << resized.error();
  EXPECT_GT((*resized)["ssim"].get<double>(), 0.95) << "compared with the original resized the same way";
}

// File names are bytes: a Latin-1 name reaches the page in the JSON text form of paths and
// comes back the same way, to the same file.
TEST_F(CompareCommandsTest, NamesThatAreNotUtf8AreRenderedAndCompared) {
  // The hex escapes end at the dot and the hyphen, which are not hex digits. A 0xe9 byte followed
  // by either is not valid UTF-8, so the raw name cannot stand in JSON text as it is.
  const auto original = dir_ / "caf\xe9.jpg";
  const auto output = dir_ / "caf\xe9-small.jpg";
  write_bytes(original, make_jpeg(64, 48, 95, false));
  write_bytes(output, testing::read_bytes(original));
  auto rendered = call("render_image", {{"path", path_to_json_text(original.string())}, {"scale", 1.0}});
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ((*rendered)["width"], 64);
  auto compared = call("compare_images", {{"original", path_to_json_text(original.string())},
                                          {"output", path_to_json_text(output.string())}});
  ASSERT_TRUE(compared) << compared.error();
  EXPECT_EQ((*compared)["ssim"], 1.0);
}

TEST_F(CompareCommandsTest, FailuresNameTheProblem) {
  auto missing =
      call("compare_images", {{"original", (dir_ / "gone.jpg").string()}, {"output", (dir_ / "x.jpg").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(call("render_image", {{"path", "/x.jpg"}}).error(),
            "invalid args `scale` for command `render_image`: missing required key scale");
  write_bytes(dir_ / "photo.jpg", make_jpeg(16, 16, 85, false));
  // The file exists here, so the scale alone causes the failure; it has to satisfy 0 < scale <= 1.
  EXPECT_EQ(call("render_image", {{"path", (dir_ / "photo.jpg").string()}, {"scale", 1.5}}).error(),
            "The scale must be above 0 and at most 1");
}

// A pipe named like an image must not hold a command (and the task thread) until someone writes
// to it: each command answers at once, naming the problem where it replies with one.
TEST_F(CompareCommandsTest, APipeNamedLikeAnImageIsRefusedAtOnce) {
  const auto pipe = dir_ / "pipe.jpg";
  // Opening a named pipe for reading normally waits for a writer, and none comes here, so a
  // command that simply opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write_bytes(dir_ / "photo.jpg", make_jpeg(16, 16, 85, false));
  const std::pair<const char*, Json> refused[] = {
      {"compare_images", {{"original", pipe.string()}, {"output", (dir_ / "photo.jpg").string()}}},
      {"compare_images", {{"original", (dir_ / "photo.jpg").string()}, {"output", pipe.string()}}},
      {"render_image", {{"path", pipe.string()}, {"scale", 1}}},
  };
  for (const auto& [command, args] : refused) {
    auto reply = call(command, args);
    ASSERT_FALSE(reply) << command;
    EXPECT_EQ(reply.error(), "Not a regular file") << command;
  }
  // prepare_view succeeds all the same: it leaves a file it cannot use to the render that will ask
  // for it.
  auto prepared = call("prepare_view", {{"paths", {pipe.string()}}, {"width", 160}, {"height", 120}, {"ahead", false}});
  ASSERT_TRUE(prepared) << prepared.error();
}

}  // namespace
}  // namespace quenbly::app
