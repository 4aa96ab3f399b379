/*
 * Checks text lookup by locale and key: only the exact tag zh-CN gives Chinese, other tags give
 * English, and an unknown key gives empty text.
 */
#include <gtest/gtest.h>

#include "app/native_texts.hpp"

namespace quenbly::app {
namespace {

TEST(LocalizeTest, ChineseOnlyForExactlyZhCn) {
  EXPECT_EQ(localize("zh-CN", "tray_quit"), "退出");
  for (const char* locale : {"en-US", "zh-cn", ""}) EXPECT_EQ(localize(locale, "tray_quit"), "Quit") << locale;
  EXPECT_EQ(localize("zh-CN", "no_such_key"), "");
  EXPECT_EQ(localize("en-US", "no_such_key"), "");
  EXPECT_EQ(localize("en-US", "tray_status_picking"), "Quenbly \u00b7 Choosing images...");
}

}  // namespace
}  // namespace quenbly::app
