// Paste into the image list (Edit -> Paste, Ctrl+V, when no text field has the focus): the
// files a file manager copied are added as if dropped; image data (a screenshot, an image
// copied in a browser) is kept as "Pasted image ....png" in the cache folder and added.
// GTK's clipboard serves X11 and Wayland alike.
#pragma once

#include "app/app_context.hpp"

namespace quenbly::platform {

// Reads the clipboard asynchronously on the main thread; nothing usable on it, nothing happens.
void paste_clipboard_into_list(app::AppContext& context);

}  // namespace quenbly::platform
