// The clipboard through GTK, which serves X11 and Wayland alike.
#pragma once

#include <memory>

#include "app/clipboard.hpp"

namespace quenbly::platform {

std::unique_ptr<app::Clipboard> make_desktop_clipboard();

}  // namespace quenbly::platform
