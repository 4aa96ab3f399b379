/*
 * Moves data between the desktop clipboard and the app. The two readers hand Clipboard::read_files
 * a callback and do their work in it, on the main thread; the declared command goes the other way,
 * from the page's outcome to a copied link and a notification. Clipboard and notifier may be null
 * in the context, so each use is guarded.
 */
#include "app/clipboard_actions.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/clipboard.hpp"
#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "app/main_window.hpp"
#include "app/menu_state.hpp"
#include "app/native_texts.hpp"
#include "app/notifier.hpp"
#include "core/path_text.hpp"
#include "jobs/load_images.hpp"

namespace quenbly::app {

void paste_clipboard_into_list(AppContext& context) {
  if (!context.clipboard) return;
  context.clipboard->read_files(
      [&context](std::vector<std::string> files) { (void)forward_paths_to_main_window(context, files); });
}

void upload_clipboard_image(AppContext& context, std::function<void(OrderedJson paths)> hand_to_page) {
  if (!context.clipboard) return;
  // The callback owns hand_to_page because it may run after this function has returned; context is
  // held by reference and must still exist then.
  context.clipboard->read_files([&context, hand_to_page = std::move(hand_to_page)](std::vector<std::string> files) {
    const std::vector<std::string> images = jobs::filter_addable_paths(files);
    if (!images.empty()) return hand_to_page(OrderedJson(paths_to_json_text(images)));
    const std::string locale = current_locale();
    if (context.notifier)
      context.notifier->notify(std::string(localize(locale, "clipboard_upload_title")),
                               std::string(localize(locale, "clipboard_no_image")));
  });
}

void declare_clipboard_commands(CommandTable& table) {
  // Inline: GTK's clipboard belongs to the main thread.
  table.add("notify_clipboard_upload", "title: string, message: string, link?: string", CommandRuns::Inline,
            [](AppContext& context, const Json& json) -> CommandReply {
              auto args = CommandArgs("notify_clipboard_upload", json)
                              .decode<std::string, std::string, std::optional<std::string>>("title", "message", "link");
              if (!args) return std::unexpected(args.error());
              const auto& [title, message, link] = *args;
              // An absent, null or empty link leaves the clipboard as it is. A real one is written
              // first, so it can be pasted by the time the notification shows.
              if (link && !link->empty() && context.clipboard) context.clipboard->write_text(*link);
              if (context.notifier) context.notifier->notify(title, message);
              return OrderedJson(nullptr);
            });
}

}  // namespace quenbly::app
