/*
 * Checks the kind of a JSON value before converting it, and words a mismatch by what was found and
 * what was expected. The readers here report through fail_at, which notes the offending value for
 * the calling thread and then hands the text back as the error. A caller that knows where the
 * values stood in the text can use the noted one to add a position.
 */
#include "core/json_fields.hpp"

namespace quenbly {
namespace {

// Borrowed, and matched by address against the values of a parsed document, so it is of use only
// while that document stays alive and in place. A successful read does not clear it.
thread_local const Json* failed_json_value = nullptr;

// Notes where the read failed and passes the failure on.
std::unexpected<std::string> fail_at(const Json& site, std::string error) {
  note_json_read_failure(site);
  return std::unexpected(std::move(error));
}

}  // namespace

void note_json_read_failure(const Json& site) { failed_json_value = &site; }
const Json* last_json_read_failure() { return failed_json_value; }
void forget_json_read_failure() { failed_json_value = nullptr; }

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
      // Containers are named by kind only, which keeps their contents out of the message.
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::expected<void, std::string> expect_json_object(const Json& value, std::string_view record) {
  if (value.is_object()) return {};
  return fail_at(value, "invalid type: " + describe_json_value(value) + ", expected struct " + std::string(record));
}

std::string command_argument_failure(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<std::string, std::string> JsonReader<std::string>::read(const Json& value) {
  if (!value.is_string()) return fail_at(value, "invalid type: " + describe_json_value(value) + ", expected a string");
  return value.get<std::string>();
}

std::expected<bool, std::string> JsonReader<bool>::read(const Json& value) {
  if (!value.is_boolean())
    return fail_at(value, "invalid type: " + describe_json_value(value) + ", expected a boolean");
  return value.get<bool>();
}

std::expected<double, std::string> JsonReader<double>::read(const Json& value) {
  // Integers count as numbers too, so 3 reads as 3.0.
  if (!value.is_number()) return fail_at(value, "invalid type: " + describe_json_value(value) + ", expected f64");
  return value.get<double>();
}

std::expected<std::uint64_t, std::string> read_unsigned(const Json& value, std::uint64_t max,
                                                        std::string_view expected_name) {
  const std::string expected(expected_name);
  // Parsed non-negative integers are stored unsigned; values built in code may be signed.
  if (value.is_number_integer()) {
    // The sign must be tested before the unsigned conversion below, which would turn -1 into
    // 18446744073709551615 and let it pass a 64-bit maximum.
    bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
    if (negative || value.get<std::uint64_t>() > max)
      return fail_at(value, "invalid value: " + describe_json_value(value) + ", expected " + expected);
    return value.get<std::uint64_t>();
  }
  // Floats end up here even when whole: 3.0 is an invalid type, while 300 for a u8 is an invalid
  // value.
  return fail_at(value, "invalid type: " + describe_json_value(value) + ", expected " + expected);
}

}  // namespace quenbly
