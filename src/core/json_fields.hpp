// Strict reading of JSON values into typed members: integer widths enforced, numbers accept
// integers and fractions, and every failure is a text naming the member and what was expected.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/path_text.hpp"

namespace quenbly {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// "string \"abc\"", "integer `3`", "floating point `75.5`", ... for error texts.
std::string describe_json_value(const Json& value);

// The compact JSON text of a value. A string that is not valid UTF-8 (a path not put in its JSON
// form, a library's message) is written with U+FFFD in place of the bad bytes instead of throwing.
template <class J>
std::string dump_json(const J& value, bool ensure_ascii = false) {
  return value.dump(-1, ' ', ensure_ascii, J::error_handler_t::replace);
}

template <class T>
struct JsonReader;  // specialised below and by records (through T::from_json)

// The value at which the calling thread's latest strict read failed (the object itself when a
// required member is missing). Every reader here notes it, so a caller that kept the text
// positions of the values (json_text.hpp) can say where in the text the problem is.
void note_json_read_failure(const Json& site);
const Json* last_json_read_failure();
void forget_json_read_failure();

template <class T>
std::expected<T, std::string> read_json_value(const Json& value) {
  return JsonReader<T>::read(value);
}

// A required member: absent gives "missing field `key`"; null only where T itself allows it.
template <class T>
std::expected<T, std::string> read_field(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) {
    note_json_read_failure(object);
    return std::unexpected("missing field `" + std::string(key) + "`");
  }
  return read_json_value<T>(*found);
}

// A nullable member: absent or null gives std::nullopt.
template <class T>
std::expected<std::optional<T>, std::string> read_nullable_field(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<T>{};
  auto value = read_json_value<T>(*found);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

std::expected<void, std::string> expect_json_object(const Json& value, std::string_view record);

template <>
struct JsonReader<std::string> {
  static std::expected<std::string, std::string> read(const Json& value);
};
template <>
struct JsonReader<bool> {
  static std::expected<bool, std::string> read(const Json& value);
};
template <>
struct JsonReader<double> {
  static std::expected<double, std::string> read(const Json& value);
};

// Unsigned integers of a given width: fractions, negatives and out-of-range values are refused.
std::expected<std::uint64_t, std::string> read_unsigned(const Json& value, std::uint64_t max,
                                                        std::string_view expected_name);

// GCC 12's std::expected has no monadic operations yet.
template <class T>
std::expected<T, std::string> narrow(std::expected<std::uint64_t, std::string> value) {
  if (!value) return std::unexpected(value.error());
  return static_cast<T>(*value);
}

template <>
struct JsonReader<std::uint8_t> {
  static std::expected<std::uint8_t, std::string> read(const Json& v) {
    return narrow<std::uint8_t>(read_unsigned(v, UINT8_MAX, "u8"));
  }
};
template <>
struct JsonReader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const Json& v) {
    return narrow<std::uint32_t>(read_unsigned(v, UINT32_MAX, "u32"));
  }
};
template <>
struct JsonReader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const Json& v) { return read_unsigned(v, UINT64_MAX, "u64"); }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& value) {
    if (!value.is_array()) {
      note_json_read_failure(value);
      return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a sequence");
    }
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& element : value) {
      auto item = read_json_value<T>(element);
      if (!item) return std::unexpected(item.error());
      items.push_back(std::move(*item));
    }
    return items;
  }
};

// Records provide `static std::expected<T, std::string> from_json(const Json&)`.
template <class T>
requires requires(const Json& j) { T::from_json(j); }
struct JsonReader<T> {
  static std::expected<T, std::string> read(const Json& value) { return T::from_json(value); }
};

// How a failure in a command's arguments reads, for the page and the command line alike:
// "invalid args `key` for command `name`: reason".
std::string command_argument_failure(std::string_view command, std::string_view key, std::string_view reason);

// Reads the members of one record in order into their destinations, remembering the first
// failure; later reads are skipped so the reported problem is the first bad member. Given a
// command's name, the record is that command's arguments and failures read as such.
class FieldReader {
 public:
  explicit FieldReader(const Json& object, std::string_view command = {}) : object_(object), command_(command) {}

  template <class T>
  FieldReader& required(std::string_view key, T& out) {
    if (error_) return *this;
    if (!command_.empty() && !object_.contains(key)) {
      error_ = command_argument_failure(command_, key, "missing required key " + std::string(key));
      return *this;
    }
    auto value = read_field<T>(object_, key);
    if (value)
      out = std::move(*value);
    else
      fail(key, value.error());
    return *this;
  }

  // A file path in its JSON form (core/path_text.hpp), read as the path's bytes.
  FieldReader& path(std::string_view key, std::string& out) {
    if (required(key, out), !error_) out = path_from_json_text(out);
    return *this;
  }

  // An optional member: absent keeps the default already in `out`; present must read as T.
  template <class T>
  FieldReader& optional(std::string_view key, T& out) {
    if (error_ || !object_.contains(key)) return *this;
    return required(key, out);
  }

  template <class T>
  FieldReader& nullable(std::string_view key, std::optional<T>& out) {
    if (error_) return *this;
    auto value = read_nullable_field<T>(object_, key);
    if (value)
      out = std::move(*value);
    else
      fail(key, value.error());
    return *this;
  }

  // A nullable file path in its JSON form.
  FieldReader& nullable_path(std::string_view key, std::optional<std::string>& out) {
    if (nullable(key, out), !error_ && out) *out = path_from_json_text(*out);
    return *this;
  }

  template <class Record>
  std::expected<Record, std::string> finish(Record record) {
    if (error_) return std::unexpected(*error_);
    return record;
  }

 private:
  void fail(std::string_view key, const std::string& reason) {
    error_ = command_.empty() ? reason : command_argument_failure(command_, key, reason);
  }

  const Json& object_;
  std::string_view command_;
  std::optional<std::string> error_;
};

}  // namespace quenbly
