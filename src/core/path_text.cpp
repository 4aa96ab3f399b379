/*
 * Carries paths, which may hold bytes that are not valid UTF-8, through JSON text and back without
 * loss. Bytes that can't stand in the text become code points of a reserved private-use range, and
 * reading the text turns those back into single bytes. A separate one-way form makes paths
 * printable.
 */
#include "core/path_text.hpp"

#include "core/text.hpp"

namespace quenbly {
namespace {

// A byte is stored as this base plus its value, so 0xFF becomes U+10FEFF.
constexpr char32_t kEscapeBase = 0x10FE00;

// The range starts at 0x80 because ASCII bytes are valid UTF-8 by themselves and never need an
// escape.
bool is_escape(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

void append_hex_escape(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::vector<std::string> convert_each(const std::vector<std::string>& items, std::string (*convert)(std::string_view)) {
  std::vector<std::string> converted;
  converted.reserve(items.size());
  for (const auto& item : items) converted.push_back(convert(item));
  return converted;
}

}  // namespace

std::string path_to_json_text(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  while (!path.empty()) {
    const Utf8Sequence sequence = next_utf8_sequence(path);
    // Length 0 means no valid sequence starts here; taking one byte keeps the loop moving.
    const std::size_t taken = sequence.length == 0 ? 1 : sequence.length;
    // A genuine character from the escape range is escaped byte by byte as well, or it would come
    // back as one byte: U+10FEFF (F4 8F BB BF) becomes four escapes.
    if (sequence.length == 0 || is_escape(sequence.code_point)) {
      for (std::size_t i = 0; i < taken; ++i) {
        const char32_t escape = kEscapeBase + static_cast<unsigned char>(path[i]);
        text += code_points_to_utf8(std::u32string_view(&escape, 1));
      }
    } else {
      text.append(path.substr(0, taken));
    }
    path.remove_prefix(taken);
  }
  return text;
}

std::string path_from_json_text(std::string_view text) {
  std::string path;
  path.reserve(text.size());
  while (!text.empty()) {
    const Utf8Sequence sequence = next_utf8_sequence(text);
    const std::size_t taken = sequence.length == 0 ? 1 : sequence.length;
    if (sequence.length != 0 && is_escape(sequence.code_point))
      path += static_cast<char>(sequence.code_point - kEscapeBase);
    else
      path.append(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  return path;
}

std::vector<std::string> paths_to_json_text(const std::vector<std::string>& paths) {
  return convert_each(paths, path_to_json_text);
}

std::vector<std::string> paths_from_json_text(const std::vector<std::string>& texts) {
  return convert_each(texts, path_from_json_text);
}

// Not reversible: a path that literally contains the characters \x1b looks the same as one with
// that control byte.
std::string path_for_display(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  while (!path.empty()) {
    const Utf8Sequence sequence = next_utf8_sequence(path);
    if (sequence.length == 0) {
      append_hex_escape(shown, static_cast<unsigned char>(path[0]));
      path.remove_prefix(1);
      continue;
    }
    // Control code points stop at 0x9F, so the cast loses nothing; U+0085, two bytes in UTF-8,
    // shows as \x85.
    if (is_control(sequence.code_point))
      append_hex_escape(shown, static_cast<unsigned char>(sequence.code_point));
    else
      shown.append(path.substr(0, sequence.length));
    path.remove_prefix(sequence.length);
  }
  return shown;
}

}  // namespace quenbly
