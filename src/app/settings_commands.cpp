#include "app/settings_commands.hpp"

#include "app/menu_state.hpp"

#include "settings/config_file.hpp"
#include "settings/config_path.hpp"
#include "settings/config_secrets.hpp"

namespace quenbly::app {

CommandReply read_app_config(AppContext& context) {
  auto path = settings::resolve_app_config_path();
  if (!path) return std::unexpected(path.error());
  auto text = settings::read_app_config_text(*path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return OrderedJson(nullptr);
  return OrderedJson(settings::put_secrets_back(std::move(**text), *context.credentials));
}

CommandReply write_app_config(AppContext& context, const std::string& content) {
  auto path = settings::resolve_app_config_path();
  if (!path) return std::unexpected(path.error());
  auto prepared = settings::take_secrets_out(content, *context.credentials);
  if (!prepared) return std::unexpected(prepared.error());
  auto kept_unreadable = settings::write_app_config_text(*path, prepared->text);
  if (!kept_unreadable) return std::unexpected(kept_unreadable.error());
  // The providers of a file the page could not read are not gone: their items stay.
  if (!*kept_unreadable) settings::remove_stale_secrets(prepared->stale_provider_ids, *context.credentials);
  // The language, workflows and last run show in the menus. A document they cannot be built
  // from is stored all the same (the page owns it), but the page must learn that the back end
  // cannot read it.
  if (auto refreshed = refresh_menus(context); !refreshed) return std::unexpected(refreshed.error());
  return OrderedJson(nullptr);
}

}  // namespace quenbly::app
