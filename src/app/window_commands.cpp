/*
 * Registers the name and argument signature of each request the desktop window answers; no handler
 * is attached here, so the answers have to be provided separately.
 */
#include "app/window_commands.hpp"

#include <string>

#include "app/command_table.hpp"

namespace quenbly::app {

void declare_window_commands(CommandTable& table) {
  // The request names are string_view constants, while the table is handed an owned std::string,
  // so the conversion is made here once for the whole list.
  const auto declare = [&](std::string_view name, std::string arguments) {
    table.declare_window_command(std::string(name), std::move(arguments));
  };
  // Signatures use TypeScript notation: ? marks an argument that may be left out and [] a list.
  declare(kOpenFileDialogRequest, "title?: string, multiple?: boolean, filters?: {name, extensions}[]");
  declare(kChooseDirectoryRequest, "title?: string, startIn?: string, acceptLabel?: string, cancelLabel?: string");
  declare(kAskDialogRequest,
          "message: string, title?: string, kind?: \"info\" | \"warning\" | \"error\", okLabel?: string, "
          "cancelLabel?: string");
  declare(kFileExistsRequest, "path: string");
  declare(kStartDraggingRequest, "");
  declare(kScaleFactorRequest, "");
  declare(kSetBackgroundColorRequest, "color: string");
  declare(kSetWindowChromeRequest,
          "scheme: \"light\" | \"dark\", text: string, hover: string, popover: string, border: string, accent: string");
  declare(kAppVersionRequest, "");
  declare(kExitRequest, "");
  declare(kRestartRequest, "");
  declare(kListenRequest, "event: string");
  declare(kUpdaterSourceRequest, "");
  declare(kUpdaterCheckRequest, "");
  declare(kUpdaterInstallRequest, "version: string, progressEvent: string");
}

}  // namespace quenbly::app
