// Strict parsing of JSON text: duplicate members and anything after the value are refused, and
// every failure, also one found later by a typed read of the result, names its line and column.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fields.hpp"

namespace quenbly {

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;  // in bytes, counted from 1
};

template <class J>
struct ParsedJsonText {
  J root;
  // Where each value ends (its last character), by its place in the document.
  std::vector<std::pair<Json::json_pointer, TextPosition>> value_ends;

  // `error` followed by " at line L column C" of `site`, a value of `root`.
  std::string locate(std::string error, const J* site) const;
};

// Arrays and objects inside one another deeper than this are refused.
inline constexpr std::size_t kJsonDepthLimit = 64;

template <class J>
std::expected<ParsedJsonText<J>, std::string> parse_json_text(std::string_view text);

// Parses the text strictly and reads it as T; a failing read names the place of the bad value
// (for a missing member, the end of the object that lacks it).
template <class T>
std::expected<T, std::string> read_json_text(std::string_view text) {
  auto document = parse_json_text<Json>(text);
  if (!document) return std::unexpected(document.error());
  forget_json_read_failure();
  auto value = read_json_value<T>(document->root);
  if (!value) return std::unexpected(document->locate(value.error(), last_json_read_failure()));
  return value;
}

}  // namespace quenbly
