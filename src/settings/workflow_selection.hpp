// Selecting a workflow from outside the page: the back end's one change of the document.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quenbly::settings {

// Sets "workflows"/"selectedWorkflowId" to `id` and, when that workflow has a compression
// step, "compression"/"selectedPresetId" to its preset; nothing else in the file changes.
// Fails with "App config not found" or "Workflow not found" without touching the file.
std::expected<void, std::string> select_workflow(std::string_view id);

}  // namespace quenbly::settings
