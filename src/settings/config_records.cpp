/*
 * Turns parsed JSON into the typed records of the settings document. Each from_json() first checks
 * that the value is an object, so a wrong type is reported under the record's name, and then names
 * its members to a FieldReader whose finish() yields the record or an error. The records nest: the
 * root holds the sections, and the sections hold lists of presets, providers or workflows. The key
 * strings are the names stored on disk, so changing one cuts off existing files.
 */
#include "settings/config_records.hpp"

namespace quenbly::settings {
namespace {

// Returns the first match, so with duplicate ids the earlier item wins. The pointer refers into
// the given vector and is null when nothing matches.
template <class Item>
const Item* find_by_id(const std::vector<Item>& items, std::string_view id) {
  for (const auto& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

std::expected<CompressionPresetConfig, std::string> CompressionPresetConfig::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "CompressionPresetConfig"); !ok) return std::unexpected(ok.error());
  CompressionPresetConfig preset;
  // The keys mix two spellings, such as "output_format" and "filenameStrategy". Both must stay
  // exactly as they are to match stored presets.
  return FieldReader(value)
      .required("id", preset.id)
      .required("name", preset.name)
      .required("output_format", preset.output_format)
      .required("quality", preset.quality)
      .required("output_mode", preset.output_mode)
      .optional("output_dir", preset.output_dir)
      .optional("filenameStrategy", preset.filename_strategy)
      .optional("filenameSuffix", preset.filename_suffix)
      .finish(std::move(preset));
}

// Neither member is required, so a section without presets or without a selection still loads.
std::expected<CompressionConfigFile, std::string> CompressionConfigFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "CompressionConfigFile"); !ok) return std::unexpected(ok.error());
  CompressionConfigFile section;
  return FieldReader(value)
      .optional("selectedPresetId", section.selected_preset_id)
      .optional("presets", section.presets)
      .finish(std::move(section));
}

// Only the id, name and type must be present. A provider that is half filled in, say without a
// bucket or keys, still loads, so code that uses one has to check for the members it needs.
std::expected<UploadProviderConfigFile, std::string> UploadProviderConfigFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "UploadProviderConfigFile"); !ok) return std::unexpected(ok.error());
  UploadProviderConfigFile provider;
  return FieldReader(value)
      .required("id", provider.id)
      .required("name", provider.name)
      .required("type", provider.type)
      .optional("preset", provider.preset)
      .optional("accountId", provider.account_id)
      .optional("bucket", provider.bucket)
      .optional("region", provider.region)
      .optional("endpoint", provider.endpoint)
      .optional("accessKeyId", provider.access_key_id)
      .optional("secretAccessKey", provider.secret_access_key)
      .optional("sessionToken", provider.session_token)
      .optional("publicBaseUrl", provider.public_base_url)
      .optional("pathPrefix", provider.path_prefix)
      .optional("forcePathStyle", provider.force_path_style)
      .finish(std::move(provider));
}

// The selected id is not compared with the list here, so it may name a provider that does not
// exist.
std::expected<UploadConfigFile, std::string> UploadConfigFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "UploadConfigFile"); !ok) return std::unexpected(ok.error());
  UploadConfigFile section;
  return FieldReader(value)
      .optional("providers", section.providers)
      .optional("selectedProviderId", section.selected_provider_id)
      .finish(std::move(section));
}

// The type decides which kind of step is built, so it is read before the other members. The same
// reader carries on into the chosen branch, and its finish() there also answers for a missing id
// or type.
std::expected<WorkflowStepFile, std::string> WorkflowStepFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "WorkflowStepFile"); !ok) return std::unexpected(ok.error());
  std::string id;
  std::string type;
  FieldReader reader(value);
  reader.required("id", id).required("type", type);
  if (type == "resize") {
    WorkflowResizeStepFile step{id, type, {}};
    // The reader fills the step before finish()'s argument is built, because C++17 evaluates the
    // call chain on the left first. The move therefore takes a step whose preset id is already
    // set.
    return reader.optional("presetId", step.preset_id).finish(WorkflowStepFile{std::move(step)});
  }
  if (type == "upload") {
    WorkflowUploadStepFile step{id, type, {}, {}, {}};
    reader.optional("providerId", step.provider_id)
        .optional("pathTemplate", step.path_template)
        .optional("filenameStrategy", step.filename_strategy);
    return reader.finish(WorkflowStepFile{std::move(step)});
  }
  // Any other type lands here, not just compression: a step of type "rename" becomes a compression
  // step that keeps "rename" as its type and reads only the preset id. Code that runs steps must
  // look at the type text and not only at the kind of record.
  WorkflowCompressionStepFile step{id, type, {}};
  return reader.optional("presetId", step.preset_id).finish(WorkflowStepFile{std::move(step)});
}

// A workflow may come without steps, but not without an id and a name.
std::expected<WorkflowItemFile, std::string> WorkflowItemFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "WorkflowItemFile"); !ok) return std::unexpected(ok.error());
  WorkflowItemFile workflow;
  return FieldReader(value)
      .required("id", workflow.id)
      .required("name", workflow.name)
      .optional("steps", workflow.steps)
      .finish(std::move(workflow));
}

std::expected<WorkflowConfigFile, std::string> WorkflowConfigFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "WorkflowConfigFile"); !ok) return std::unexpected(ok.error());
  WorkflowConfigFile section;
  return FieldReader(value)
      .optional("selectedWorkflowId", section.selected_workflow_id)
      .optional("items", section.items)
      .finish(std::move(section));
}

std::expected<PreferencesConfigFile, std::string> PreferencesConfigFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "PreferencesConfigFile"); !ok) return std::unexpected(ok.error());
  PreferencesConfigFile preferences;
  return FieldReader(value).optional("locale", preferences.locale).finish(std::move(preferences));
}

// All four members are required, so a summary that lacks a count is an error and is not taken as
// zero.
std::expected<LastRunSummaryFile, std::string> LastRunSummaryFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "LastRunSummaryFile"); !ok) return std::unexpected(ok.error());
  LastRunSummaryFile last_run;
  return FieldReader(value)
      .required("outputDir", last_run.output_dir)
      .required("completedAt", last_run.completed_at)
      .required("successCount", last_run.success_count)
      .required("failedCount", last_run.failed_count)
      .finish(std::move(last_run));
}

// No section is required, so an empty object gives a configuration made of defaults. The last run
// is the one member read with nullable(); its field stays empty when no run is stored, which
// read_last_run_output_dir() tests for.
std::expected<AppConfigFile, std::string> AppConfigFile::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "AppConfigFile"); !ok) return std::unexpected(ok.error());
  AppConfigFile config;
  return FieldReader(value)
      .optional("version", config.version)
      .optional("compression", config.compression)
      .optional("upload", config.upload)
      .optional("workflows", config.workflows)
      .optional("preferences", config.preferences)
      .nullable("lastRun", config.last_run)
      .finish(std::move(config));
}

// The result points into this configuration's own list, so it must not be used after the
// configuration is destroyed or its workflows change. It is null for an unknown id.
const WorkflowItemFile* AppConfigFile::find_workflow(std::string_view id) const {
  return find_by_id(workflows.items, id);
}

}  // namespace quenbly::settings
