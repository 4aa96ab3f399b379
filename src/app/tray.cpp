/*
 * Passes picture, tooltip and menu changes to the tray, and records the state and face in
 * tray_look so that either can change while the other is kept.
 */
#include "app/tray.hpp"

#include <thread>

#include "app/app_context.hpp"
#include "app/menu_state.hpp"

namespace quenbly::app {

void apply_visual_state(AppContext& context, TrayVisualState state) {
  // Stored even without a tray, so a later redraw through set_tray_face uses the latest state.
  context.tray_look.state.store(state);
  if (context.tray) context.tray->set_icon(build_tray_icon(state, context.tray_look.face.load()));
}

void set_tray_face(AppContext& context, TrayFace face) {
  context.tray_look.face.store(face);
  apply_visual_state(context, context.tray_look.state.load());
}

void set_tooltip(AppContext& context, const std::string& text) {
  if (context.tray) context.tray->set_tooltip(text);
}

void schedule_visual_reset(AppContext& context, std::chrono::milliseconds delay) {
  // The detached thread uses context after the delay, so context has to outlive it.
  std::thread([&context, delay] {
    std::this_thread::sleep_for(delay);
    apply_visual_state(context, TrayVisualState::Idle);
    set_tooltip(context, kTrayIdleTooltip);
  }).detach();
}

std::expected<void, std::string> refresh_tray_menu_state(AppContext& context) {
  if (!context.tray) return std::unexpected(std::string("Tray icon is not ready"));
  auto items = build_menu_from_settings(build_tray_menu_model);
  if (!items) return std::unexpected(items.error());
  context.tray->set_menu(*items);
  return {};
}

}  // namespace quenbly::app
