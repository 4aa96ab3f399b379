// Quick compress from the tray or the File menu: pick images in a native dialog and hand them to
// the main window, which runs the selected workflow on them. Failures show as a notification and
// the tray's failed state.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quenbly::app {

struct AppContext;

// Runs the whole flow on the calling thread (never the event loop: it waits for the dialog).
// Returns at once when another pick is running. Cancelling is not an error.
std::expected<void, std::string> run_tray_pick_and_compress(AppContext& context);

// Hands paths to the main window exactly as a finished pick does.
std::expected<void, std::string> quick_compress_paths(AppContext& context, const std::vector<std::string>& paths);

}  // namespace quenbly::app
