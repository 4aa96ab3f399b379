#include "app/events.hpp"

#include "core/text.hpp"

namespace quenbly::app {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Reject invalid UTF-8 outright rather than judging its replacement characters.
  if (make_valid_utf8(name) != name) return false;
  for (char32_t c : utf8_to_code_points(name)) {
    if (c == U'-' || c == U'/' || c == U':' || c == U'_') continue;
    if (!is_unicode_alnum(c)) return false;
  }
  return true;
}

void EventEmitter::emit(std::string_view name, const OrderedJson& payload) const {
  if (!is_valid_event_name(name)) return;
  sink_.deliver(std::string(name), payload);
}

}  // namespace quenbly::app
