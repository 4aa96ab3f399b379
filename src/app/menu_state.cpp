/*
 * Rebuilds the application menu from settings.json, reading the file afresh on each call through
 * build_menu_from_settings, which the tray's refresh uses for its own menu.
 */
#include "app/menu_state.hpp"

#include "app/app_context.hpp"
#include "app/tray.hpp"
#include "settings/config_file.hpp"

namespace quenbly::app {

std::expected<std::vector<MenuItem>, std::string> build_menu_from_settings(
    std::vector<MenuItem> (*builder)(const settings::AppConfigFile*)) {
  auto config = settings::read_app_config_file();
  if (!config) return std::unexpected(config.error());
  return builder(*config ? &**config : nullptr);
}

std::expected<void, std::string> refresh_app_menu_state(AppContext& context) {
  auto menus = build_menu_from_settings(build_app_menu_model);
  if (!menus) return std::unexpected(menus.error());
  if (context.menu_bar) context.menu_bar->set_menu_bar(*menus);
  return {};
}

std::string current_locale() {
  auto config = settings::read_app_config_file();
  return config && *config ? menu_locale(&**config) : "en-US";
}

std::expected<void, std::string> refresh_menus(AppContext& context) {
  // Without a tray its error is dropped and the application menu is still refreshed; with one, a
  // tray failure returns before the application menu is touched.
  if (auto tray = refresh_tray_menu_state(context); !tray && context.tray) return tray;
  return refresh_app_menu_state(context);
}

}  // namespace quenbly::app
