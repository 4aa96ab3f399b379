// settings.json on disk: its text as the page wrote it, the back end's typed view of it, and
// the back end's own edits of named members (which keep everything else as it was). Writes of
// the page's text and the back end's edits are serialised within the process.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fields.hpp"
#include "settings/config_records.hpp"

namespace quenbly::settings {

// The file's UTF-8 text, or nullopt when there is no file to read.
std::expected<std::optional<std::string>, std::string> read_app_config_text(const std::filesystem::path& path);

// Replaces the file with `text` atomically, creating its folders. A file there whose text is
// not JSON is first kept beside it as settings.json.unreadable-<milliseconds>, so a page that
// fell back to a fresh document never silently throws the user's providers and presets away;
// the kept file's path is returned then.
std::expected<std::optional<std::filesystem::path>, std::string> write_app_config_text(
    const std::filesystem::path& path, std::string_view text);

// The document by the back end's reading rules, or nullopt when there is no file.
std::expected<std::optional<AppConfigFile>, std::string> read_app_config_file();

struct ConfigMemberChange {
  std::vector<std::string> path;  // member names from the document's root, e.g. {"workflows", "selectedWorkflowId"}
  OrderedJson value;
};

// Sets the named members (creating them, and sections on the way, when absent); every other
// member keeps its value and place. Written with two-space indentation, no final newline.
std::expected<void, std::string> update_app_config_file(std::span<const ConfigMemberChange> changes);

// The last run's output folder as stored, or nullopt when there is none or it is blank.
std::expected<std::optional<std::string>, std::string> read_last_run_output_dir();

}  // namespace quenbly::settings
