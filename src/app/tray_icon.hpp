// The tray icon's picture, drawn at run time: a 32 x 32 face with a badge per visual state.
#pragma once

#include <array>
#include <cstdint>

namespace quenbly::app {

enum class TrayVisualState { Idle, Busy, Failed };

inline constexpr int kTrayIconSize = 32;
using TrayIconImage = std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>;  // RGBA rows, top to bottom

TrayIconImage build_tray_icon(TrayVisualState state);

}  // namespace quenbly::app
