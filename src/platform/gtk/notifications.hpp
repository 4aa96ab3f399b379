// Desktop notifications through libnotify.
#pragma once

#include <memory>

#include "app/notifier.hpp"

namespace quenbly::platform {

std::unique_ptr<app::Notifier> make_desktop_notifier();

}  // namespace quenbly::platform
