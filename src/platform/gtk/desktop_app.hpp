// The desktop application: a single-instance GTK application owning the main window, the
// bridge to the page, the command dispatcher and the platform services.
#pragma once

namespace quenbly::platform {

int run_desktop_app(int argc, char** argv);

}  // namespace quenbly::platform
