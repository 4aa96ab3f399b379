/*
 * Builds the application and tray menus from small settings documents and inspects the returned
 * items, so no desktop is needed. The settings decide the language, the list of workflows and
 * whether the last output folder can be opened; a null pointer stands for having no settings file
 * and gives English texts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/menu_model.hpp"

namespace quenbly::app {
namespace {

settings::AppConfigFile config_from(const char* text) {
  auto config = settings::AppConfigFile::from_json(Json::parse(text));
  EXPECT_TRUE(config) << config.error();
  return *config;
}

// Looks at the top items and their direct children, no deeper, and throws when the id is absent,
// which fails the test. The result refers into items: when the menu is a temporary, as in most
// calls here, its fields must be read in the same statement.
const MenuItem& find(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    if (item.id == id) return item;
    for (const auto& child : item.children)
      if (child.id == id) return child;
  }
  throw std::runtime_error("no item " + id);
}

// The locale is compared as written: "zh-cn" differs only in case and already gives English, as
// does a locale without a translation.
TEST(MenuModelTest, LanguageIsChineseOnlyForExactlyZhCn) {
  struct Case {
    const char* document;
    const char* file_menu;
    const char* first_item;
  } cases[] = {
      {R"({"preferences":{"locale":"zh-CN"}})", "文件", "添加图片..."},
      {R"({"preferences":{"locale":"zh-cn"}})", "File", "Add Images..."},
      {R"({"preferences":{"locale":"fr-FR"}})", "File", "Add Images..."},
  };
  for (const auto& c : cases) {
    auto config = config_from(c.document);
    auto menu = build_app_menu_model(&config);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[1].text, c.file_menu) << c.document;
    EXPECT_EQ(menu[1].children[0].text, c.first_item) << c.document;
  }
  EXPECT_EQ(build_tray_menu_model(nullptr)[0].text, "Open Quenbly");  // no settings file
  const auto chinese = config_from(R"({"preferences":{"locale":"zh-CN"}})");
  EXPECT_EQ(find(build_app_menu_model(&chinese), "undo-last-run").text, "撤销上次处理");
  EXPECT_EQ(find(build_app_menu_model(nullptr), "undo-last-run").text, "Undo Last Run");
  EXPECT_EQ(find(build_app_menu_model(&chinese), "add-folder").text, "添加文件夹...");
  EXPECT_EQ(find(build_app_menu_model(nullptr), "add-folder").text, "Add Folder...");
  EXPECT_EQ(find(build_app_menu_model(&chinese), "upload-clipboard").text, "上传剪贴板图片");
  EXPECT_EQ(find(build_tray_menu_model(nullptr), "upload-clipboard").text, "Upload Clipboard Image");
  // Linux desktops have no "Hide Others": the application menu holds Hide and Show All only.
  const auto english_menu = build_app_menu_model(nullptr);
  // Compares the whole list in order, so an added, missing or moved entry fails; the empty strings
  // are items without a text.
  std::vector<std::string> application_menu;
  for (const auto& item : english_menu[0].children) application_menu.push_back(item.text);
  EXPECT_EQ(application_menu, (std::vector<std::string>{"About Quenbly", "", "Settings...", "Check for Updates...", "",
                                                        "Hide Quenbly", "Show All", "", "Quit"}));
}

// The selected workflow is the middle of three, so neither "first" nor "last" passes by accident.
TEST(MenuModelTest, WorkflowsAreCheckItemsWithTheSelectedOneChecked) {
  auto config = config_from(R"({"workflows":{"selectedWorkflowId":"b","items":[
      {"id":"a","name":"One","steps":[]},{"id":"b","name":"Two","steps":[]},{"id":"c","name":"Three","steps":[]}]}})");
  for (const auto& menu : {build_app_menu_model(&config), build_tray_menu_model(&config)}) {
    // Finds the menu by the id prefix of its first child, as its position differs between the two
    // models and its title depends on the language.
    const auto workflows_menu = std::ranges::find_if(menu, [](const MenuItem& item) {
      return !item.children.empty() && item.children[0].id.starts_with("workflow::");
    });
    ASSERT_NE(workflows_menu, menu.end());
    const MenuItem& workflows = *workflows_menu;
    ASSERT_EQ(workflows.children.size(), 3u);
    EXPECT_EQ(workflows.children[1].id, "workflow::b");
    EXPECT_EQ(workflows.children[1].text, "Two");
    // Only index 1, workflow "b", may be checked; the other two must be explicitly unchecked.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(workflows.children[i].checked, i == 1);
  }
}

// Three spaces count as no folder, just like a run that never happened. The item stays in both
// menus and is only disabled, since find would throw if it were gone.
TEST(MenuModelTest, LastOutputFolderItemNeedsANonBlankFolder) {
  struct Case {
    const char* last_run;
    bool enabled;
  } cases[] = {
      {"null", false},
      {R"({"outputDir":"   ","completedAt":"t","successCount":1,"failedCount":0})", false},
      {R"({"outputDir":"/out","completedAt":"t","successCount":1,"failedCount":0})", true},
  };
  for (const auto& c : cases) {
    // Splices the value in as raw JSON, so "null" becomes a real null and not a string. The joined
    // text is a temporary that lives until config_from has returned, which is long enough for
    // parsing.
    auto config = config_from((std::string(R"({"lastRun":)") + c.last_run + "}").c_str());
    EXPECT_EQ(find(build_app_menu_model(&config), "open-last-output").enabled, c.enabled) << c.last_run;
    EXPECT_EQ(find(build_tray_menu_model(&config), "open-last-output").enabled, c.enabled) << c.last_run;
  }
}

}  // namespace
}  // namespace quenbly::app
