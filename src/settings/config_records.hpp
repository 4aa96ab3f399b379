// Typed records of settings.json as the back end reads them, with the defaults of absent
// members. The provider and workflow records also arrive whole as command arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_fields.hpp"

namespace quenbly::settings {

struct CompressionPresetConfig {
  std::string id;
  std::string name;
  std::string output_format;
  std::uint8_t quality = 0;
  std::string output_mode;  // "save-as" or "overwrite"
  std::string output_dir;
  std::string filename_strategy;
  std::string filename_suffix = "_compressed";

  static std::expected<CompressionPresetConfig, std::string> from_json(const Json& value);
};

struct CompressionConfigFile {
  std::string selected_preset_id;
  std::vector<CompressionPresetConfig> presets;

  static std::expected<CompressionConfigFile, std::string> from_json(const Json& value);
};

struct UploadProviderConfigFile {
  std::string id;
  std::string name;
  std::string type;  // "cloudflare-r2", "aws-s3" or "s3-compatible"
  std::string preset;
  std::string account_id;
  std::string bucket;
  std::string region;
  std::string endpoint;
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;
  std::string public_base_url;
  std::string path_prefix;
  bool force_path_style = true;

  static std::expected<UploadProviderConfigFile, std::string> from_json(const Json& value);
};

struct UploadConfigFile {
  std::vector<UploadProviderConfigFile> providers;
  std::string selected_provider_id;

  static std::expected<UploadConfigFile, std::string> from_json(const Json& value);
};

struct WorkflowCompressionStepFile {
  std::string id;
  std::string type;  // "compression", or any type that is neither "resize" nor "upload"
  std::string preset_id;
};

struct WorkflowResizeStepFile {
  std::string id;
  std::string type;
  std::string preset_id;
};

struct WorkflowUploadStepFile {
  std::string id;
  std::string type;
  std::string provider_id;
  std::string path_template;
  std::string filename_strategy;
};

// The step's "type" picks its shape; members of the other shapes are ignored.
struct WorkflowStepFile {
  std::variant<WorkflowCompressionStepFile, WorkflowResizeStepFile, WorkflowUploadStepFile> step;

  static std::expected<WorkflowStepFile, std::string> from_json(const Json& value);
};

struct WorkflowItemFile {
  std::string id;
  std::string name;
  std::vector<WorkflowStepFile> steps;

  // The first step of the wanted shape, or nullptr: that is the one every run uses.
  template <class Step>
  const Step* first_step() const {
    for (const auto& step : steps)
      if (const auto* found = std::get_if<Step>(&step.step)) return found;
    return nullptr;
  }

  static std::expected<WorkflowItemFile, std::string> from_json(const Json& value);
};

struct WorkflowConfigFile {
  std::string selected_workflow_id;
  std::vector<WorkflowItemFile> items;

  static std::expected<WorkflowConfigFile, std::string> from_json(const Json& value);
};

struct PreferencesConfigFile {
  std::string locale = "en-US";  // "zh-CN" or "en-US"

  static std::expected<PreferencesConfigFile, std::string> from_json(const Json& value);
};

struct LastRunSummaryFile {
  std::string output_dir;
  std::string completed_at;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;

  static std::expected<LastRunSummaryFile, std::string> from_json(const Json& value);
};

struct AppConfigFile {
  std::uint8_t version = 0;
  CompressionConfigFile compression;
  UploadConfigFile upload;
  WorkflowConfigFile workflows;
  PreferencesConfigFile preferences;
  std::optional<LastRunSummaryFile> last_run;

  const WorkflowItemFile* find_workflow(std::string_view id) const;

  static std::expected<AppConfigFile, std::string> from_json(const Json& value);
};

}  // namespace quenbly::settings
