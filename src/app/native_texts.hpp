// The few texts the back end shows outside the page (menus, tray, dialog title, notification),
// in English and Chinese.
#pragma once

#include <string_view>

namespace quenbly::app {

// "zh-CN" selects Chinese, any other locale English; an unknown key gives "".
std::string_view localize(std::string_view locale, std::string_view key);

}  // namespace quenbly::app
