// Text rules shared by every layer: UTF-8 handling, Unicode lower-casing and character classes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenbly {

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string make_valid_utf8(std::string_view text);

// Full Unicode lower-casing of UTF-8 text (invalid sequences are replaced first).
std::string unicode_lowercase(std::string_view text);

// Code points of UTF-8 text (invalid sequences replaced first), and back.
std::u32string utf8_to_code_points(std::string_view text);
std::string code_points_to_utf8(std::u32string_view code_points);

// One well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) at the start of `bytes`: its length and code point; length 0 when there is none.
struct Utf8Sequence {
  std::size_t length = 0;
  char32_t code_point = 0;
};
Utf8Sequence next_utf8_sequence(std::string_view bytes);

// A Unicode letter or digit (any script).
bool is_unicode_alnum(char32_t c);

// A combining mark (general category Mn, Mc or Me): a vowel sign, an accent, a virama.
bool is_unicode_mark(char32_t c);

// Removes leading and trailing Unicode White_Space; invalid UTF-8 is left as it is.
std::string_view trim_whitespace(std::string_view text);

// Empty after trim_whitespace.
bool is_blank(std::string_view text);

}  // namespace quenbly
