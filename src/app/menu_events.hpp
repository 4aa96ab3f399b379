// The one handler for clicks in the application menu and the tray menu, by item id. It returns
// at once and reports nothing: a failed action simply has no effect.
#pragma once

#include <functional>
#include <string_view>

namespace quenbly::app {

struct AppContext;

// `start_task` runs work in the background (the task runtime); only quick compress uses it.
void handle_menu_event(AppContext& context, std::string_view id,
                       const std::function<void(std::function<void()>)>& start_task);

}  // namespace quenbly::app
