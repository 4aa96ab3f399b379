// The requests only the desktop window can answer: native dialogs, the window itself, the page's
// event subscriptions and the updater. Declared in the command table with every other command;
// the desktop app provides their answers at start-up (a headless caller is told they need the
// window).
#pragma once

#include <string_view>

namespace quenbly::app {

class CommandTable;

inline constexpr std::string_view kOpenFileDialogRequest = "shell:open_file_dialog";
inline constexpr std::string_view kChooseDirectoryRequest = "shell:choose_directory";
inline constexpr std::string_view kAskDialogRequest = "shell:ask_dialog";
inline constexpr std::string_view kFileExistsRequest = "shell:file_exists";
inline constexpr std::string_view kStartDraggingRequest = "shell:start_dragging";
inline constexpr std::string_view kScaleFactorRequest = "shell:scale_factor";
inline constexpr std::string_view kSetBackgroundColorRequest = "shell:set_background_color";
inline constexpr std::string_view kSetWindowChromeRequest = "shell:set_window_chrome";
inline constexpr std::string_view kAppVersionRequest = "shell:app_version";
inline constexpr std::string_view kExitRequest = "shell:exit";
inline constexpr std::string_view kRestartRequest = "shell:restart";
inline constexpr std::string_view kListenRequest = "shell:listen";
inline constexpr std::string_view kUpdaterCheckRequest = "shell:updater_check";
inline constexpr std::string_view kUpdaterInstallRequest = "shell:updater_install";
inline constexpr std::string_view kUpdaterSourceRequest = "shell:updater_source";

void declare_window_commands(CommandTable& table);

}  // namespace quenbly::app
