/*
 * Turns a provider, a workflow and an upload target into an object key, and a key into its public
 * link. A key is the provider's prefix, the dated template and the file name, split at slashes and
 * joined again; the link splits the key by the same helper and encodes each piece. Dot segments
 * are refused by a separate check that building a key does not run itself, so callers need to run
 * it beforehand.
 */
#include "upload/object_keys.hpp"

#include <algorithm>
#include <cstdio>

#include "core/ids.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "upload/percent_encoding.hpp"

namespace quenbly::upload {
namespace {

constexpr std::string_view kFallbackFileName = "compressed-output";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, so a value that contained its own placeholder
  // could not loop forever.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

long long whole_seconds_since_epoch(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A clock set before 1970 counts as second 0, so dates and timestamps are never negative.
  return seconds < 0 ? 0 : seconds;
}

// The last path component when it names a file: not empty (a path ending in '/'), not "." or
// "..". Keys are UTF-8 text: a name's bytes that are not UTF-8 take the exact text form of
// paths, so two names never share a key and the key still says which file it was.
std::optional<std::string> last_component(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return path_to_json_text(name);
}

// The non-empty texts between slashes: keys and public links are made of the same pieces, so
// both name the same object.
std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  while (!path.empty()) {
    std::string_view piece = path.substr(0, path.find('/'));
    // The last piece has no slash after it, hence the min. "a//b" yields "a", then an empty piece
    // that is dropped, then "b", where size + 1 is 2 but only 1 character is left to remove.
    path.remove_prefix(std::min(path.size(), piece.size() + 1));
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

std::string two_digits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

}  // namespace

std::string join_key_segments(const std::vector<std::string>& segments) {
  std::string key;
  for (const std::string& segment : segments) {
    for (std::string_view piece : path_pieces(segment)) {
      // The separator is written before a piece and only when something precedes it, so the key
      // neither starts nor ends with '/' and an empty prefix leaves no trace.
      if (!key.empty()) key += '/';
      key += piece;
    }
  }
  return key;
}

std::expected<void, std::string> check_key_segments(const settings::UploadProviderConfigFile& provider,
                                                    const settings::WorkflowItemFile& workflow) {
  auto dot_piece = [](std::string_view path) -> std::optional<std::string_view> {
    for (std::string_view piece : path_pieces(path))
      if (piece == "." || piece == "..") return piece;
    return std::nullopt;
  };
  const std::string why =
      " segment, which a browser resolves in the public link: the link would name another "
      "object than the one uploaded. Remove the segment.";
  // The prefix is checked first, and only the first offending piece is reported.
  if (auto piece = dot_piece(provider.path_prefix))
    return std::unexpected("The path prefix \u201c" + provider.path_prefix + "\u201d of storage provider \u201c" +
                           provider.name + "\u201d has a \u201c" + std::string(*piece) + "\u201d" + why);
  if (const auto* step = workflow.first_step<settings::WorkflowUploadStepFile>()) {
    // The template is checked with its placeholders still in place; they turn into digits only, so
    // filling them in cannot create a dot piece.
    if (auto piece = dot_piece(step->path_template))
      return std::unexpected("The path template \u201c" + step->path_template + "\u201d of workflow \u201c" +
                             workflow.name + "\u201d has a \u201c" + std::string(*piece) + "\u201d" + why);
  }
  return {};
}

std::string render_path_template(std::string_view path_template, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Integer division drops the time of day: 1'700'000'000 s / 86'400 gives day 19'675, which is
  // 2023-11-14.
  const sys_days day{days{whole_seconds_since_epoch(now) / 86'400}};
  const year_month_day date{day};
  std::string rendered(path_template);
  replace_all(rendered, "{yyyy}", std::to_string(static_cast<int>(date.year())));
  replace_all(rendered, "{mm}", two_digits(static_cast<unsigned>(date.month())));
  replace_all(rendered, "{dd}", two_digits(static_cast<unsigned>(date.day())));
  return rendered;
}

std::string key_file_name(const UploadTarget& target) {
  if (auto name = last_component(target.source_path)) return *name;
  if (auto name = last_component(target.original_name)) return *name;
  return std::string(kFallbackFileName);
}

std::string build_object_key(const settings::UploadProviderConfigFile& provider,
                             const settings::WorkflowItemFile& workflow, const UploadTarget& target,
                             std::chrono::system_clock::time_point now) {
  std::string path_template(kDefaultPathTemplate);
  std::string strategy(kDefaultKeyStrategy);
  // The defaults hold only when the workflow has no upload step; a step's own values replace both,
  // even when its template is empty.
  if (const auto* step = workflow.first_step<settings::WorkflowUploadStepFile>()) {
    path_template = step->path_template;
    strategy = step->filename_strategy;
  }
  std::string name = key_file_name(target);
  // Any other strategy keeps the plain name, so the same file name under the same prefix and
  // rendered template gives the same key again.
  if (strategy == "random") {
    name = random_uuid_v4().substr(0, 8) + "-" + name;  // the first 8 of its 32 hex digits
  } else if (strategy == "timestamped") {
    name = std::to_string(whole_seconds_since_epoch(now)) + "-" + name;
  }
  // Prefix "/media/", the default template and "clip.mp4" give "media/2023/11/14/clip.mp4".
  return join_key_segments({provider.path_prefix, render_path_template(path_template, now), name});
}

std::optional<std::string> build_public_url(const settings::UploadProviderConfigFile& provider,
                                            std::string_view object_key) {
  std::string_view base = trim_whitespace(provider.public_base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  // A base of nothing but spaces or slashes counts as no base.
  if (base.empty()) return std::nullopt;
  std::string path;
  for (std::string_view piece : path_pieces(object_key)) {
    if (!path.empty()) path += '/';
    // Pieces are encoded one by one so the slashes between them survive: "a b/c" becomes
    // "a%20b/c".
    path += percent_encode(piece);
  }
  return std::string(base) + "/" + path;
}

}  // namespace quenbly::upload
