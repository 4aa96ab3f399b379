/*
 * Splits an invocation into a name, known at once, and a reader that yields the arguments when
 * called. Text in the bridge script's exact form has its name cut out without parsing JSON; other
 * text is parsed in full first, and the reader then uses that parsed message.
 */
#include "app/invocation_text.hpp"

#include <memory>
#include <string_view>
#include <utility>

namespace quenbly::app {
namespace {

constexpr std::string_view kNamePrefix = R"({"cmd":")";

// The name when the text starts the way the bridge script writes it: a name without escapes,
// followed by the next member or the end of the object.
std::optional<std::string> leading_name(std::string_view text) {
  if (!text.starts_with(kNamePrefix)) return std::nullopt;
  text.remove_prefix(kNamePrefix.size());
  const std::size_t end = text.find_first_of("\"\\");
  // From {"cmd":"save","args":{}} the prefix leaves save","args":{}}, so end is 4 and the comma at
  // 5 confirms the name. A backslash found before the quote means an escaped name, which is left
  // to the full parse.
  if (end == std::string_view::npos || text[end] != '"' || end + 1 >= text.size()) return std::nullopt;
  if (text[end + 1] != ',' && text[end + 1] != '}') return std::nullopt;
  return std::string(text.substr(0, end));
}

std::expected<Json, std::string> arguments_of(const Json& message, const std::string& name) {
  // Text that failed to parse is no object and stops here. Comparing the name catches a later
  // second "cmd" that disagrees with the one cut from the front.
  if (!message.is_object() || !message.contains("cmd") || message["cmd"] != name)
    return std::unexpected(std::string(kMalformedInvocation));
  return message.value("args", Json::object());
}

}  // namespace

std::optional<Invocation> read_invocation(std::string text) {
  if (auto name = leading_name(text)) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    // The name is copied into the reader, so it is still there to be moved into the result below.
    ArgsReader args = [shared, name = *name]() { return arguments_of(Json::parse(*shared, nullptr, false), name); };
    return Invocation{std::move(*name), std::move(args)};
  }
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return std::nullopt;
  std::string name = message["cmd"].get<std::string>();
  auto parsed = std::make_shared<const Json>(std::move(message));
  ArgsReader args = [parsed, name]() { return arguments_of(*parsed, name); };
  return Invocation{std::move(name), std::move(args)};
}

}  // namespace quenbly::app
