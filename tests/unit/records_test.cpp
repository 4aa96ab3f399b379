/*
 * Checks the JSON form of the records that the page, the command line and the jobs exchange. Most
 * tests read a record from JSON, write it back and compare the text, or remove or replace one
 * member and compare the error. Together they fix which members may be missing, which may be null,
 * the names and order of written members, and the exact wording of refusals. Paths are also tried
 * with bytes that are not UTF-8, which must come back unchanged.
 */
#include <gtest/gtest.h>

#include "core/records.hpp"

namespace quenbly {
namespace {

// Both ends of the range, 0 and 255, are accepted. A fraction is refused as a wrong type, while -1
// and 300 are integers and are refused as wrong values, so the messages differ.
TEST(CompressSettingsTest, QualityMustBeAnUnsignedByte) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"output_format":"jpg","quality":0})", nullptr},
      {R"({"output_format":"jpg","quality":255})", nullptr},
      {R"({"output_format":"jpg","quality":75.5})", "invalid type: floating point `75.5`, expected u8"},
      {R"({"output_format":"jpg","quality":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"output_format":"jpg","quality":300})", "invalid value: integer `300`, expected u8"},
      {R"({"output_format":"jpg"})", "missing field `quality`"},
      {R"({"output_format":null,"quality":1})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto settings = CompressSettings::from_json(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(settings) << c.json;
      EXPECT_EQ(settings.error(), c.error) << c.json;
    } else {
      // The error is safe to stream here because gtest evaluates the message when the expectation
      // has failed, which is when there is an error to read.
      EXPECT_TRUE(settings) << c.json << ": " << settings.error();
    }
  }
}

TEST(ResizeStepTest, AcceptsIntegersAndWholeResizePresets) {
  // The whole preset is passed, with an id, a name and a builtIn flag that the step does not need:
  // unknown members must not cause a refusal. The integer 1600 is read into a floating-point
  // value.
  auto step =
      ResizeStep::from_json(Json::parse(R"({"id":"r1","name":"Blog","mode":"long-edge","value":1600,"builtIn":true})"));
  ASSERT_TRUE(step) << step.error();
  EXPECT_EQ(step->mode, "long-edge");
  EXPECT_DOUBLE_EQ(step->value, 1600.0);
}

TEST(ImageInfoTest, RoundTripsAndRequiresEveryMemberButThePreviewAndTheError) {
  // Written without spaces and in the order the record writes its members, because the output is
  // compared with this text character by character.
  const char* text =
      R"({"id":"a","path":"/p/x.png","name":"x.png","format":"png","original_size":10,"width":3,"height":4,"thumbnail":"data:","error":null,"subfolder":"day1"})";
  auto info = ImageInfo::from_json(Json::parse(text));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->to_json().dump(), text);  // member order kept

  // Records the page kept from before the error member existed still read.
  Json without_error = Json::parse(text);
  without_error.erase("error");
  auto older = ImageInfo::from_json(without_error);
  ASSERT_TRUE(older) << older.error();
  EXPECT_EQ(older->error, std::nullopt);
  // A file given itself has no sub-folder; nor does a record from before they were kept.
  Json without_subfolder = Json::parse(text);
  without_subfolder.erase("subfolder");
  // A missing sub-folder reads as an empty string, while a missing error reads as no value at all.
  EXPECT_EQ(ImageInfo::from_json(without_subfolder)->subfolder, "");
  Json unusable = Json::parse(text);
  unusable["error"] = "The file is empty";
  EXPECT_EQ(ImageInfo::from_json(unusable)->to_json()["error"], "The file is empty");

  // The page sends a batch its images without the list's previews: the job has no use for them.
  Json without_thumbnail = Json::parse(text);
  without_thumbnail.erase("thumbnail");
  auto batch_image = ImageInfo::from_json(without_thumbnail);
  ASSERT_TRUE(batch_image) << batch_image.error();
  EXPECT_EQ(batch_image->thumbnail, "");

  Json without_path = Json::parse(text);
  without_path.erase("path");
  auto refused = ImageInfo::from_json(without_path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "missing field `path`");
}

TEST(PayloadTest, NullableMembersAreWrittenAsNull) {
  // The last two members, source_frames and lossless_recompression, are not given and appear in
  // the text with their defaults. The ratio is written as 0.0, since it is a floating-point member
  // even when set from 0.
  ProgressPayload in_progress{"a", 0, 22, 0, "", "compressing", std::nullopt};
  EXPECT_EQ(
      in_progress.to_json().dump(),
      R"({"id":"a","compressed_size":0,"progress":22,"ratio":0.0,"temp_path":"","status":"compressing","error":null,)"
      R"("source_frames":null,"lossless_recompression":false})");
  UploadProgressPayload failed{"u", "k/x.png", std::nullopt, "error", "boom"};
  EXPECT_EQ(failed.to_json().dump(),
            R"({"id":"u","objectKey":"k/x.png","publicUrl":null,"status":"error","error":"boom"})");
}

// The command line sends a batch as the window does and reads the reply with the same readers:
// every member, a non-UTF-8 folder name and a stopped image's null progress survive the trip.
TEST(BatchRequestTest, RoundTripsThroughItsJsonForm) {
  // The byte e9 is an accented e in Latin-1 and not valid UTF-8 when a slash or a dot follows.
  // Those characters also end the hex escape: a letter from a to f or a digit there would be taken
  // into it.
  ImageInfo image{"a", "/p/caf\xe9/x/caf\xe9.png", "caf\xe9.png", "png", 10, 3, 4, ""};
  image.subfolder = "caf\xe9/x";
  BatchRequest request{{image},
                       CompressSettings{"webp", 80},
                       ResizeStep{"long-edge", 1600},
                       std::string("/out/\xff"),
                       false,
                       "random",
                       "_small",
                       "job-1"};
  auto read = BatchRequest::from_json(Json(request.to_json()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(dump_json(read->to_json()), dump_json(request.to_json()));
  // These compare the raw bytes of the names themselves, so the check does not depend on how the
  // JSON text shows bytes that are not UTF-8.
  EXPECT_EQ(read->output_dir, request.output_dir);
  EXPECT_EQ(read->images.at(0).path, request.images[0].path);
  EXPECT_EQ(read->images.at(0).subfolder, "caf\xe9/x");

  Json unresized = Json(request.to_json());
  // Null and a missing key must mean the same, so one optional member is tried each way.
  unresized["resizeStep"] = nullptr;
  unresized.erase("outputDir");
  auto plain = BatchRequest::from_json(unresized);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->resize_step || plain->output_dir);

  ProgressPayload pending{"a", 0, std::nullopt, 0, "", "pending", std::nullopt};
  auto payload = ProgressPayload::from_json(Json(pending.to_json()));
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(dump_json(payload->to_json()), dump_json(pending.to_json()));
}

// As a command's arguments, a failure names the command and the key, whatever the member's type.
TEST(BatchRequestTest, CommandArgumentFailuresNameTheKey) {
  // A valid request to start from, even with no images, so that each case below has one fault.
  BatchRequest request{{}, CompressSettings{"jpg", 75}, std::nullopt, std::nullopt, true, "original", "", "j"};
  struct Case {
    const char* key;
    Json value;  // null: the key is removed
    const char* error;
  } cases[] = {
      {"images", nullptr, "invalid args `images` for command `compress_batch`: missing required key images"},
      {"filenameSuffix", 3,
       "invalid args `filenameSuffix` for command `compress_batch`: invalid type: integer `3`, expected a string"},
      {"settings", Json::object(),
       "invalid args `settings` for command `compress_batch`: missing field `output_format`"},
      {"resizeStep", "big",
       "invalid args `resizeStep` for command `compress_batch`: invalid type: string \"big\", expected struct "
       "ResizeStep"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, or the fault of one row would remain in the next.
    Json args = Json(request.to_json());
    if (c.value.is_null())
      args.erase(c.key);
    else
      args[c.key] = c.value;
    // The command name adds the prefix with command and key. The reader's own message follows it:
    // the empty settings object still ends in the missing output_format.
    auto read = BatchRequest::from_json(args, "compress_batch");
    ASSERT_FALSE(read) << c.key;
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace quenbly
