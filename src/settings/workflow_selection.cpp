/*
 * Selects a workflow by looking its id up in the settings as read from the file, then passing the
 * selection to update_app_config_file in a single call.
 */
#include "settings/workflow_selection.hpp"

#include <vector>

#include "settings/config_file.hpp"

namespace quenbly::settings {

std::expected<void, std::string> select_workflow(std::string_view id) {
  auto config = read_app_config_file();
  if (!config) return std::unexpected(config.error());
  if (!*config) return std::unexpected("App config not found");
  // The pointer reaches into config, which therefore has to stay alive until the preset id is
  // copied.
  const WorkflowItemFile* workflow = (*config)->find_workflow(id);
  if (!workflow) return std::unexpected("Workflow not found");

  std::vector<ConfigMemberChange> changes{{{"workflows", "selectedWorkflowId"}, OrderedJson(std::string(id))}};
  if (const auto* compression = workflow->first_step<WorkflowCompressionStepFile>())
    changes.push_back({{"compression", "selectedPresetId"}, OrderedJson(compression->preset_id)});
  return update_app_config_file(changes);
}

}  // namespace quenbly::settings
