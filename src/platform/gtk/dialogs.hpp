// The desktop's dialogs: GTK's native file chooser and message dialogs, or, when the environment
// variable QUENBLY_DIALOG_ANSWERS holds a JSON array, answers taken from it in order (end-to-end
// tests script the user's choices this way; the rest of the app is unchanged).
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/dialogs.hpp"

namespace quenbly::platform {

std::unique_ptr<app::Dialogs> make_desktop_dialogs(GtkWindow* parent);

}  // namespace quenbly::platform
