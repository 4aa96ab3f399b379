/*
 * Decodes, repairs, lower-cases and trims UTF-8 text, mostly by way of GLib. Lower-casing and the
 * split into code points first repair their input through make_valid_utf8, while
 * next_utf8_sequence and the trimming functions work on the raw bytes and change none of them.
 */
#include "core/text.hpp"

#include <glib.h>

#include <memory>

namespace quenbly {

std::string make_valid_utf8(std::string_view text) {
  // The length is passed because a string_view need not end in NUL. GLib counts a NUL inside that
  // length as invalid and replaces it, so the copy made below is not cut short. The result belongs
  // to the caller, hence g_free.
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())),
                                                  g_free);
  return valid.get();
}

std::string unicode_lowercase(std::string_view text) {
  std::string valid = make_valid_utf8(text);
  // The byte length can change: the Kelvin sign U+212A takes three bytes, its lower case "k" one.
  // Offsets into the input do not fit the result.
  std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())),
                                                  g_free);
  return lower.get();
}

bool is_unicode_alnum(char32_t c) { return g_unichar_isalnum(static_cast<gunichar>(c)); }

bool is_unicode_mark(char32_t c) { return g_unichar_ismark(static_cast<gunichar>(c)); }

Utf8Sequence next_utf8_sequence(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  std::size_t length;
  char32_t code_point, minimum;
  // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
  // would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  else
    return {};
  if (bytes.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // E2 82 AC gives 2, then 0x82, then 0x20AC and passes. E0 80 80 gives 0, below its minimum
  // 0x800, and ED A0 80 gives the surrogate 0xD800; both are refused.
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
  return {length, code_point};
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `p` when it is valid and white space: its length in bytes, else 0.
std::size_t white_space_length(const char* p, std::size_t available) {
  gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(available));
  // GLib returns -1 for an invalid sequence and -2 for one cut off at the end; either stops the
  // trimming.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !is_white_space(c)) return 0;
  return static_cast<std::size_t>(g_utf8_next_char(p) - p);
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = white_space_length(text.data(), text.size());
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t n = white_space_length(text.data() + start, text.size() - start);
    // The space must end exactly at the end of the text. With bytes 20 80, the step back finds the
    // space, but 0 + 1 is not 2, so both bytes stay.
    if (n == 0 || start + n != text.size()) break;
    text.remove_suffix(n);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

}  // namespace quenbly

namespace quenbly {

std::u32string utf8_to_code_points(std::string_view text) {
  std::string valid = make_valid_utf8(text);
  std::u32string out;
  for (const gchar* p = valid.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  return out;
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) {
    char buffer[6];
    int length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    // g_unichar_to_utf8 adds no NUL, so the returned length decides how much is appended.
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace quenbly
