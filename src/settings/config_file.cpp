/*
 * Reads and writes the settings document in two ways: as raw text that passes through unchanged,
 * and as parsed JSON for typed reading and edits of single members. Both writing functions hold
 * the same mutex and end in an atomic file replacement. Failures come back as text in the outer
 * expected, while an empty inner optional means that there was simply nothing to return.
 */
#include "settings/config_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/file_io.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "settings/config_path.hpp"

namespace quenbly::settings {
namespace {

// The span only borrows the text, which must stay alive until the write has finished.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::expected<void, std::string> create_parent_folders(const std::filesystem::path& path) {
  std::error_code error;
  // The error code is what counts here: the function's own result is also false when the folders
  // already exist.
  std::filesystem::create_directories(path.parent_path(), error);  // 0777 before the umask
  if (error) return std::unexpected(os_error_text(error.value()));
  return {};
}

// One writer at a time: the page saves from a task thread while a menu's workflow switch reads,
// edits and rewrites the file on the window's thread; interleaved, one of the two changes was lost.
std::mutex& file_writer() {
  // This mutex is not recursive, so code that holds it must not call either of the writing
  // functions.
  static std::mutex writer;
  return writer;
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// Moves a file the front end could not have read out of the way instead of overwriting it.
std::expected<std::optional<std::filesystem::path>, std::string> keep_unreadable_file(
    const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());  // never replace what could not be checked
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // A blank file holds nothing worth keeping. Otherwise the text only has to parse as JSON;
  // members of the wrong type do not cause a move.
  if (is_blank(text) || parse_json_text<Json>(text)) return std::nullopt;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::filesystem::path kept = path;
  kept += ".unreadable-" + std::to_string(now.count());
  // The new name is in the same folder, so this is a plain rename that leaves the original path
  // free for the new file.
  if (std::rename(path.c_str(), kept.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return kept;
}

std::expected<std::string, std::string> read_existing_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  // Text that would need repair is refused, not repaired, so altered characters never reach the
  // caller or get written back.
  if (make_valid_utf8(text) != text) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_app_config_text(const std::filesystem::path& path) {
  struct stat info {};
  // Checked first so that an absent file gives an empty optional, while a file that exists but
  // cannot be read gives an error. An empty file gives an empty string.
  if (::stat(path.c_str(), &info) != 0) return std::optional<std::string>{};
  auto text = read_existing_text(path);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::optional<std::filesystem::path>, std::string> write_app_config_text(
    const std::filesystem::path& path, std::string_view text) {
  if (auto created = create_parent_folders(path); !created) return std::unexpected(created.error());
  // Held across both the check and the replacement, so the file that was checked is the one
  // replaced.
  std::lock_guard writing(file_writer());
  auto kept = keep_unreadable_file(path);
  if (!kept) return std::unexpected(kept.error());
  if (auto written = write_file_atomically(path, as_bytes(text)); !written) return std::unexpected(written.error());
  return kept;
}

std::expected<std::optional<AppConfigFile>, std::string> read_app_config_file() {
  auto path = resolve_app_config_path();
  if (!path) return std::unexpected(path.error());
  auto text = read_app_config_text(*path);
  if (!text) return std::unexpected(text.error());
  // One star unwraps the expected, the second the optional.
  if (!*text) return std::optional<AppConfigFile>{};
  auto config = read_json_text<AppConfigFile>(**text);
  if (!config) return std::unexpected(config.error());
  return std::optional<AppConfigFile>(std::move(*config));
}

// The changes are applied in memory and written together at the end, so a change that fails leaves
// the file as it was.
std::expected<void, std::string> update_app_config_file(std::span<const ConfigMemberChange> changes) {
  auto path = resolve_app_config_path();
  if (!path) return std::unexpected(path.error());
  std::lock_guard writing(file_writer());  // from reading to writing, so no other write falls between
  auto text = read_existing_text(*path);
  if (!text) return std::unexpected(text.error());
  auto document = parse_json_text<OrderedJson>(*text);
  if (!document) return std::unexpected(document.error());
  OrderedJson& root = document->root;
  if (!root.is_object())
    return std::unexpected(
        document->locate("invalid type: " + describe_json_value(Json(root)) + ", expected a map", &root));

  // Each path needs at least one name. For {"workflows", "selectedWorkflowId"} the inner loop runs
  // once and moves node to the "workflows" section, then the last name is set there. A path of one
  // name skips the loop and sets a member of the root.
  for (const auto& change : changes) {
    OrderedJson* node = &root;
    for (std::size_t i = 0; i + 1 < change.path.size(); ++i) {
      OrderedJson& section = (*node)[change.path[i]];  // appended when absent
      // A member just added is null, and so may a stored one be; both become an empty section.
      if (section.is_null()) section = OrderedJson::object();
      // A list or plain value in the way is reported, because turning it into a section would lose
      // the user's data.
      if (!section.is_object())
        return std::unexpected("invalid type: " + describe_json_value(Json(section)) + ", expected a map for `" +
                               change.path[i] + "`");
      node = &section;
    }
    (*node)[change.path.back()] = change.value;
  }

  if (auto created = create_parent_folders(*path); !created) return created;
  return write_file_atomically(*path, as_bytes(root.dump(2)));
}

std::expected<std::optional<std::string>, std::string> read_last_run_output_dir() {
  auto config = read_app_config_file();
  if (!config) return std::unexpected(config.error());
  if (!*config || !(*config)->last_run) return std::optional<std::string>{};
  const std::string& folder = (*config)->last_run->output_dir;
  // Only the test ignores white space; a folder that passes is returned exactly as stored.
  if (is_blank(folder)) return std::optional<std::string>{};
  return std::optional<std::string>(folder);
}

}  // namespace quenbly::settings
