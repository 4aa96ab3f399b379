#include "core/text.hpp"

#include <glib.h>

#include <memory>

namespace quenbly {

std::string make_valid_utf8(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
  return valid.get();
}

std::string unicode_lowercase(std::string_view text) {
  std::string valid = make_valid_utf8(text);
  std::unique_ptr<gchar, decltype(&g_free)> lower(
      g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), g_free);
  return lower.get();
}

bool is_unicode_alnum(char32_t c) { return g_unichar_isalnum(static_cast<gunichar>(c)); }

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
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace quenbly
