#include <gtest/gtest.h>

#include "core/records.hpp"

namespace quenbly {
namespace {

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
      EXPECT_TRUE(settings) << c.json << ": " << settings.error();
    }
  }
}

TEST(ResizeStepTest, AcceptsIntegersAndWholeResizePresets) {
  auto step = ResizeStep::from_json(
      Json::parse(R"({"id":"r1","name":"Blog","mode":"long-edge","value":1600,"builtIn":true})"));
  ASSERT_TRUE(step) << step.error();
  EXPECT_EQ(step->mode, "long-edge");
  EXPECT_DOUBLE_EQ(step->value, 1600.0);
}

TEST(ImageInfoTest, RoundTripsAndRequiresEveryMemberButThePreviewAndTheError) {
  const char* text =
      R"({"id":"a","path":"/p/x.png","name":"x.png","format":"png","original_size":10,"width":3,"height":4,"thumbnail":"data:","error":null})";
  auto info = ImageInfo::from_json(Json::parse(text));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->to_json().dump(), text);  // member order kept

  // Records the page kept from before the error member existed still read.
  Json without_error = Json::parse(text);
  without_error.erase("error");
  auto older = ImageInfo::from_json(without_error);
  ASSERT_TRUE(older) << older.error();
  EXPECT_EQ(older->error, std::nullopt);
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
  ProgressPayload in_progress{"a", 0, 22, 0, "", "compressing", std::nullopt};
  EXPECT_EQ(in_progress.to_json().dump(),
            R"({"id":"a","compressed_size":0,"progress":22,"ratio":0.0,"temp_path":"","status":"compressing","error":null})");
  UploadProgressPayload failed{"u", "k/x.png", std::nullopt, "error", "boom"};
  EXPECT_EQ(failed.to_json().dump(),
            R"({"id":"u","objectKey":"k/x.png","publicUrl":null,"status":"error","error":"boom"})");
}

}  // namespace
}  // namespace quenbly
