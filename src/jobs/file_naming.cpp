#include "jobs/file_naming.hpp"

#include <chrono>

#include "core/ids.hpp"
#include "core/text.hpp"

namespace quenbly::jobs {
namespace {

constexpr std::string_view kFallbackStem = "compressed";

// The last path component without its final extension. A name with no dot, or whose only dot
// leads it (".hidden"), is all stem. "." and ".." name no file.
std::optional<std::string_view> file_stem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string sanitized_stem(std::optional<std::string_view> source_path) {
  std::optional<std::string_view> stem = source_path ? file_stem(*source_path) : std::nullopt;
  if (!stem || stem->empty() || make_valid_utf8(*stem) != *stem) return std::string(kFallbackStem);
  return sanitize_filename(*stem);
}

std::string unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

// Eight lower-case hexadecimal digits: the start of a random UUID.
std::string random_hex8() { return random_uuid_v4().substr(0, 8); }

}  // namespace

std::string sanitize_filename(std::string_view text) {
  std::u32string code_points = utf8_to_code_points(text);
  for (char32_t& c : code_points)
    if (!is_unicode_alnum(c) && c != U'-' && c != U'_' && c != U'.') c = U'_';
  return code_points_to_utf8(code_points);
}

std::string build_save_as_filename(std::optional<std::string_view> source_path, std::string_view extension,
                                   std::string_view strategy, std::string_view suffix) {
  std::string name;
  if (strategy == "suffix") {
    const std::string_view trimmed = trim_whitespace(suffix);
    name = sanitized_stem(source_path) + (trimmed.empty() ? std::string(kDefaultFilenameSuffix) : sanitize_filename(trimmed));
  } else if (strategy == "timestamped") {
    name = unix_seconds() + "-" + sanitized_stem(source_path);
  } else if (strategy == "random") {
    name = sanitized_stem(source_path) + "-" + random_hex8();
  } else if (strategy == "timestamp-only") {
    name = unix_seconds();
  } else if (strategy == "random-only") {
    name = random_hex8();
  } else {
    name = sanitized_stem(source_path);
  }
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace quenbly::jobs
