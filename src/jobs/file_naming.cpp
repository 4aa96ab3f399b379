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
  if (!stem || stem->empty()) return std::string(kFallbackStem);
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
  std::string out;
  out.reserve(text.size());
  bool on_kept_letter = false;  // the last character kept was a letter or digit, or a mark on one
  while (!text.empty()) {
    const Utf8Sequence sequence = next_utf8_sequence(text);
    if (sequence.length == 0) {  // a byte of a name that is not UTF-8: kept, the name stays its own
      out += text.front();
      text.remove_prefix(1);
      on_kept_letter = false;
      continue;
    }
    const char32_t c = sequence.code_point;
    // Vowel signs, viramas and accents belong to their letter; so do the joiners of Indic and
    // Persian spelling (U+200C, U+200D).
    const bool joined = on_kept_letter && (is_unicode_mark(c) || c == U'\u200C' || c == U'\u200D');
    if (is_unicode_alnum(c) || joined) {
      out.append(text.substr(0, sequence.length));
      on_kept_letter = true;
    } else {
      out += (c == U'-' || c == U'_' || c == U'.') ? static_cast<char>(c) : '_';
      on_kept_letter = false;
    }
    text.remove_prefix(sequence.length);
  }
  return out;
}

std::string build_save_as_filename(std::optional<std::string_view> source_path, std::string_view extension,
                                   std::string_view strategy, std::string_view suffix) {
  std::string name;
  if (strategy == "suffix") {
    const std::string_view trimmed = trim_whitespace(suffix);
    name = sanitized_stem(source_path) +
           (trimmed.empty() ? std::string(kDefaultFilenameSuffix) : sanitize_filename(trimmed));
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
