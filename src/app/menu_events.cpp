/*
 * Maps a clicked item's id to its action through one chain of comparisons. Actions either run
 * through the context's services or become events for the page, and their results are discarded.
 * Exact ids are tested before the workflow prefix, and an id that matches nothing is ignored.
 */
#include "app/menu_events.hpp"

#include <filesystem>
#include <system_error>

#include "app/app_context.hpp"
#include "app/clipboard_actions.hpp"
#include "app/events.hpp"
#include "app/main_window.hpp"
#include "app/quick_compress.hpp"
#include "app/workflow_switch.hpp"
#include "core/path_text.hpp"
#include "settings/config_file.hpp"

namespace quenbly::app {

void handle_menu_event(AppContext& context, std::string_view id,
                       const std::function<void(std::function<void()>)>& start_task) {
  // Must equal the prefix the menu model puts before workflow ids: "workflow::web" is cut back to
  // "web" for the switch.
  constexpr std::string_view kWorkflowPrefix = "workflow::";
  if (id == "quick-compress") {
    // The task holds the context by reference and may run after this function has returned, so the
    // context must outlive it.
    start_task([&context] { (void)run_tray_pick_and_compress(context); });
  } else if (id == "upload-clipboard") {
    upload_clipboard_image(context,
                           [&context](OrderedJson paths) { context.events.emit(kUploadClipboardEvent, paths); });
  } else if (id == "quit") {
    // Set before asking the window to quit, as quit_application expects; without a window only the
    // flag changes.
    context.tray_state.quit_requested.store(true);
    if (context.window) context.window->quit_application();
  } else if (id == "settings") {
    (void)open_settings(context);
  } else if (id == "check-updates") {
    (void)open_update_settings(context);
  } else if (id == "add-images" || id == "add-folder" || id == "clear-files" || id == "undo-last-run") {
    (void)show_main_window(context);
    // Sent even when the window could not be shown, unlike the settings routes, which stop at that
    // error. These events carry a null payload.
    context.events.emit(id == "add-images"    ? kMenuAddFilesEvent
                        : id == "add-folder"  ? kMenuAddFolderEvent
                        : id == "clear-files" ? kMenuClearFilesEvent
                                              : kMenuUndoLastRunEvent,
                        nullptr);
  } else if (id == "show-main-window") {
    (void)show_main_window(context);
  } else if (id == "open-last-output") {
    auto folder = settings::read_last_run_output_dir();
    std::error_code ignored;
    // Two levels are checked before **folder is read: that the settings could be read, and that
    // they hold a folder. The folder may have been deleted since the run; is_directory then
    // answers false, and with the error code it does not throw.
    if (folder && *folder && context.file_manager) {
      const std::filesystem::path output = path_from_json_text(**folder);  // kept by the page, in the JSON form
      if (std::filesystem::is_directory(output, ignored)) (void)context.file_manager->open_folder(output);
    }
  } else if (id.starts_with(kWorkflowPrefix)) {
    (void)switch_tray_workflow(context, id.substr(kWorkflowPrefix.size()));
  }
}

}  // namespace quenbly::app
