/*
 * Switches the workflow in three ordered steps, selection, menus, page event; the first failure is
 * returned and the steps after it do not run.
 */
#include "app/workflow_switch.hpp"

#include "app/menu_state.hpp"

#include "settings/workflow_selection.hpp"

namespace quenbly::app {

std::expected<void, std::string> switch_tray_workflow(AppContext& context, std::string_view workflow_id) {
  if (auto selected = settings::select_workflow(workflow_id); !selected) return selected;
  if (auto menus = refresh_menus(context); !menus) return menus;
  context.events.emit(kPresetChangedEvent, OrderedJson(std::string(workflow_id)));
  return {};
}

}  // namespace quenbly::app
