/*
 * Feeds short JSON texts through AppConfigFile::from_json and checks either the typed records or
 * the exact error text that comes back. The tests cover absent members, the choice of a step's
 * variant alternative by its type, and refused input. Successful results are asserted before use,
 * because the later checks read through the returned expected.
 */
#include <gtest/gtest.h>

#include "settings/config_records.hpp"

namespace quenbly::settings {
namespace {

std::expected<AppConfigFile, std::string> read(const char* text) { return AppConfigFile::from_json(Json::parse(text)); }

TEST(AppConfigFileTest, AbsentMembersTakeTheirDefaults) {
  auto config = read(R"({
    "compression": {"presets": [{"id": "p", "name": "P", "output_format": "webp", "quality": 80,
                                 "output_mode": "save-as"}]},
    "upload": {"providers": [{"id": "r2", "name": "R2", "type": "cloudflare-r2"}]},
    "workflows": {"items": [{"id": "w", "name": "W"}]}
  })");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, 0);
  EXPECT_EQ(config->compression.selected_preset_id, "");
  const auto& preset = config->compression.presets.at(0);
  EXPECT_EQ(preset.output_dir, "");
  EXPECT_EQ(preset.filename_strategy, "");
  // Some defaults are not empty: this suffix, force_path_style as true and the locale "en-US". A
  // record that was merely zero-initialised would fail here.
  EXPECT_EQ(preset.filename_suffix, "_compressed");
  const auto& provider = config->upload.providers.at(0);
  EXPECT_TRUE(provider.force_path_style);
  EXPECT_EQ(provider.region, "");
  EXPECT_EQ(provider.secret_access_key, "");
  EXPECT_TRUE(config->workflows.items.at(0).steps.empty());
  EXPECT_EQ(config->preferences.locale, "en-US");
  EXPECT_FALSE(config->last_run);

  auto empty = read("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->compression.presets.empty());
  EXPECT_TRUE(empty->upload.providers.empty());
  EXPECT_TRUE(empty->workflows.items.empty());
}

TEST(AppConfigFileTest, StepTypeChoosesTheShape) {
  // The s2 step carries upload members under the compression type: they are ignored and its
  // preset_id stays empty. The unknown type of s4 is not refused but read as a compression step,
  // keeping its presetId.
  auto config = read(R"({"workflows": {"selectedWorkflowId": "w", "items": [{"id": "w", "name": "W", "steps": [
    {"id": "s1", "type": "upload", "providerId": "r2", "pathTemplate": "{yyyy}", "filenameStrategy": "random"},
    {"id": "s2", "type": "compression", "providerId": "r2", "pathTemplate": "{yyyy}"},
    {"id": "s3", "type": "resize", "presetId": "resize-1"},
    {"id": "s4", "type": "something-new", "presetId": "p"}
  ]}]}})");
  ASSERT_TRUE(config) << config.error();
  const auto& steps = config->workflows.items.at(0).steps;
  ASSERT_EQ(steps.size(), 4u);
  // std::get throws when the variant holds another alternative, so each call also checks which
  // shape was chosen.
  const auto& upload = std::get<WorkflowUploadStepFile>(steps[0].step);
  EXPECT_EQ(upload.provider_id, "r2");
  EXPECT_EQ(upload.path_template, "{yyyy}");
  EXPECT_EQ(upload.filename_strategy, "random");
  EXPECT_EQ(std::get<WorkflowCompressionStepFile>(steps[1].step).preset_id, "");
  EXPECT_EQ(std::get<WorkflowResizeStepFile>(steps[2].step).preset_id, "resize-1");
  EXPECT_EQ(std::get<WorkflowCompressionStepFile>(steps[3].step).preset_id, "p");

  const auto* workflow = config->find_workflow("w");
  ASSERT_NE(workflow, nullptr);
  // Both s2 and s4 are compression steps; the search passes over the upload step s1 and must stop
  // at s2.
  EXPECT_EQ(workflow->first_step<WorkflowCompressionStepFile>()->id, "s2");
  // "W" is the workflow's name, not its id, so the lookup finds nothing.
  EXPECT_EQ(config->find_workflow("W"), nullptr);
}

TEST(AppConfigFileTest, RefusesWhatBreaksTheRules) {
  // Messages are compared whole, so rewording one in the reader breaks its case. The numbers lie
  // outside their type: 256 is one past the u8 maximum of 255, and -1 is below any u64.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"compression": {"presets": [{"id": "p", "name": "P", "output_format": "png", "quality": 300, "output_mode": "save-as"}]}})",
       "invalid value: integer `300`, expected u8"},
      {R"({"lastRun": {"outputDir": "/tmp"}})", "missing field `completedAt`"},
      {R"({"lastRun": {"outputDir": "/tmp", "completedAt": "x", "successCount": -1, "failedCount": 0}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"upload": {"providers": [{"id": "r2", "name": "R2", "type": "aws-s3", "forcePathStyle": "yes"}]}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"upload": {"providers": [{"id": "r2", "type": "aws-s3"}]}})", "missing field `name`"},
      {R"({"workflows": {"items": [{"id": "w", "name": "W", "steps": [{"id": "s"}]}]}})", "missing field `type`"},
      {R"({"preferences": {"locale": null}})", "invalid type: null, expected a string"},
      {R"([])", "invalid type: sequence, expected struct AppConfigFile"},
  };
  for (const auto& c : cases) {
    auto config = read(c.json);
    ASSERT_FALSE(config) << c.json;
    EXPECT_EQ(config.error(), c.error) << c.json;
  }
  // A null lastRun counts as absent, unlike the null locale refused above.
  auto no_last_run = read(R"({"lastRun": null})");
  ASSERT_TRUE(no_last_run) << no_last_run.error();
  EXPECT_FALSE(no_last_run->last_run);
}

}  // namespace
}  // namespace quenbly::settings
