// The tray icon's visible state (picture and tooltip) and its menu, over the platform's tray.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "app/menu_model.hpp"
#include "app/tray_icon.hpp"

namespace quenbly::app {

struct AppContext;

// Implemented by the desktop shell; callable from any thread.
class TrayControl {
 public:
  virtual ~TrayControl() = default;
  virtual void set_icon(const TrayIconImage& image) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_menu(const std::vector<MenuItem>& items) = 0;
};

inline constexpr const char* kTrayIdleTooltip = "Quenbly";
inline constexpr std::chrono::seconds kTrayFailureDisplay{4};

// These do nothing when there is no tray (yet).
void apply_visual_state(AppContext& context, TrayVisualState state);
// Redraws the current state with a face of the given colour (the desktop's scheme changed).
void set_tray_face(AppContext& context, TrayFace face);
void set_tooltip(AppContext& context, const std::string& text);
// After `delay`, on a thread of its own: the idle picture and tooltip. Never cancelled.
void schedule_visual_reset(AppContext& context, std::chrono::milliseconds delay);

// Builds the tray menu from settings.json again and attaches it; "Tray icon is not ready"
// without a tray.
std::expected<void, std::string> refresh_tray_menu_state(AppContext& context);

}  // namespace quenbly::app
