// What the app does with the clipboard: Paste adds its images to the list; "Upload Clipboard
// Image" (menus, tray, `quenbly --upload-clipboard`) hands them to the page, which runs the
// active workflow on them and asks the back end to put the link on the clipboard and say so.
#pragma once

#include <functional>

#include "app/app_context.hpp"
#include "core/json_fields.hpp"

namespace quenbly::app {

class CommandTable;

// Nothing usable on the clipboard, nothing happens.
void paste_clipboard_into_list(AppContext& context);

// Gives `hand_to_page` the clipboard's image files (their paths in the JSON form); with none, a
// notification says the clipboard holds no image.
void upload_clipboard_image(AppContext& context, std::function<void(OrderedJson paths)> hand_to_page);

// "notify_clipboard_upload": the page's outcome of an upload from the clipboard, shown as a
// notification, its link (when there is one) put on the clipboard.
void declare_clipboard_commands(CommandTable& table);

}  // namespace quenbly::app
