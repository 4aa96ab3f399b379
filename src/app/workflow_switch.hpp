// Switching the selected workflow from a menu, and telling the page so it reloads.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/app_context.hpp"

namespace quenbly::app {

// Writes the selection into settings.json, then sends "quenbly:preset-changed" with the id.
// A failure leaves the file as it was and sends nothing.
std::expected<void, std::string> switch_tray_workflow(AppContext& context, std::string_view workflow_id);

}  // namespace quenbly::app
