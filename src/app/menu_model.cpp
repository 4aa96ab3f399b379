/*
 * Builds both menus as plain trees of items from the settings document, without touching a
 * toolkit. Small helpers each make one kind of item, and the two builders arrange them with texts
 * in the chosen language. Language, check marks and enabled states are fixed when a tree is built,
 * so a change in the settings needs a new tree.
 */
#include "app/menu_model.hpp"

#include <algorithm>

#include "app/native_texts.hpp"

namespace quenbly::app {
namespace {

// The text is copied into the item, so the view passed in need not outlive the call.
MenuItem item_of(MenuItemKind kind, std::string id, std::string_view text, std::string accelerator = {}) {
  MenuItem item;
  item.kind = kind;
  item.id = std::move(id);
  item.text = text;
  item.accelerator = std::move(accelerator);
  return item;
}

// The flag is there for items that can be unavailable; here that is only open-last-output, greyed
// out until a run has left a folder.
MenuItem action(std::string id, std::string_view text, std::string accelerator = {}, bool enabled = true) {
  MenuItem item = item_of(MenuItemKind::Action, std::move(id), text, std::move(accelerator));
  item.enabled = enabled;
  return item;
}

// Carries no id: the shell has to tell these items apart by their `standard` value.
MenuItem standard(StandardAction what, std::string_view text, std::string accelerator = {}) {
  MenuItem item = item_of(MenuItemKind::Standard, {}, text, std::move(accelerator));
  item.standard = what;
  return item;
}

MenuItem separator() { return item_of(MenuItemKind::Separator, {}, {}); }

MenuItem submenu(std::string_view text, std::vector<MenuItem> children) {
  MenuItem item = item_of(MenuItemKind::Submenu, {}, text);
  item.children = std::move(children);
  return item;
}

// Without settings the list is empty, but the builders still add the submenu, so the menu keeps
// its layout.
std::vector<MenuItem> workflow_items(const settings::AppConfigFile* config) {
  std::vector<MenuItem> items;
  if (!config) return items;
  for (const auto& workflow : config->workflows.items) {
    // The prefix keeps a workflow's id from clashing with a fixed one: a workflow "quit" becomes
    // "workflow::quit". handle_menu_event strips it again, so both places must change together.
    MenuItem item = item_of(MenuItemKind::Check, "workflow::" + workflow.id, workflow.name);
    // If the selected id matches no workflow, none is checked.
    item.checked = workflow.id == config->workflows.selected_workflow_id;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// Only an exact "zh-CN" selects Chinese; no settings, or another value such as "zh-TW", gives
// English.
std::string menu_locale(const settings::AppConfigFile* config) {
  return config && config->preferences.locale == "zh-CN" ? "zh-CN" : "en-US";
}

bool has_last_output_folder(const settings::AppConfigFile* config) {
  if (!config || !config->last_run) return false;
  const std::string& folder = config->last_run->output_dir;
  // An empty or all-blank folder such as "  " counts as none. The parameter is unsigned char
  // because isspace is undefined for negative values, which the bytes of non-ASCII names can be
  // where char is signed.
  return std::any_of(folder.begin(), folder.end(), [](unsigned char c) { return !std::isspace(c); });
}

std::vector<MenuItem> build_app_menu_model(const settings::AppConfigFile* config) {
  const std::string locale = menu_locale(config);
  auto text = [&](std::string_view key) { return localize(locale, key); };
  // The ids of action items are matched as text in handle_menu_event, so renaming one here alone
  // leaves an item that does nothing when clicked.
  return {
      submenu("Quenbly", {standard(StandardAction::About, text("menu_about")), separator(),
                          action("settings", text("menu_settings"), "<Control>comma"),
                          action("check-updates", text("menu_check_updates")), separator(),
                          standard(StandardAction::Hide, text("menu_hide")),
                          standard(StandardAction::ShowAll, text("menu_show_all")), separator(),
                          action("quit", text("tray_quit"), "<Control>q")}),
      submenu(text("menu_file"),
              {action("add-images", text("menu_add_images"), "<Control>o"),
               action("add-folder", text("menu_add_folder"), "<Shift><Control>o"),
               action("quick-compress", text("tray_quick_compress"), "<Control>r"),
               action("upload-clipboard", text("menu_upload_clipboard"), "<Control><Shift>u"), separator(),
               action("open-last-output", text("tray_open_last_output"), {}, has_last_output_folder(config)),
               action("clear-files", text("menu_clear_files"), "<Control>BackSpace")}),
      submenu(text("menu_workflow"), workflow_items(config)),
      // No Ctrl+Z: in a text field of the page it undoes typing, as it should.
      submenu(text("menu_edit"), {action("undo-last-run", text("menu_undo_last_run")), separator(),
                                  standard(StandardAction::Copy, text("menu_copy"), "<Control>c"),
                                  standard(StandardAction::Paste, text("menu_paste"), "<Control>v"), separator(),
                                  standard(StandardAction::SelectAll, text("menu_select_all"), "<Control>a")}),
      submenu(text("menu_window"), {standard(StandardAction::Minimize, text("menu_minimize"), "<Control>m"),
                                    standard(StandardAction::FullScreen, text("menu_fullscreen"), "F11"), separator(),
                                    standard(StandardAction::CloseWindow, text("menu_close_window"), "<Control>w")}),
  };
}

// Uses the same ids as the menu bar for shared actions, so one handler serves both; the items have
// no accelerators. Like the menu bar, it can be built with a null config: texts are then English,
// the workflow submenu is empty and open-last-output is disabled.
std::vector<MenuItem> build_tray_menu_model(const settings::AppConfigFile* config) {
  const std::string locale = menu_locale(config);
  auto text = [&](std::string_view key) { return localize(locale, key); };
  return {
      action("show-main-window", text("tray_show_main")),
      action("quick-compress", text("tray_quick_compress")),
      action("upload-clipboard", text("menu_upload_clipboard")),
      submenu(text("tray_workflows"), workflow_items(config)),
      action("open-last-output", text("tray_open_last_output"), {}, has_last_output_folder(config)),
      action("quit", text("tray_quit")),
  };
}

}  // namespace quenbly::app
