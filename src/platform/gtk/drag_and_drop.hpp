// Files dragged from the file manager onto the web view: the page gets enter, over, drop and
// leave events with positions in physical pixels, and the dropped files' paths.
#pragma once

#include <webkit2/webkit2.h>

#include "app/events.hpp"

namespace quenbly::platform {

// One event, its payload's "type" one of "enter", "over", "drop", "leave".
inline constexpr const char* kDragDropEvent = "shell:drag-drop";

void connect_file_drops(WebKitWebView* view, app::EventSink& page);

}  // namespace quenbly::platform
