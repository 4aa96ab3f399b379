// The tray icon's picture, drawn at run time: a 32 x 32 face with a badge per visual state, in
// a colour that stands out on the desktop's panel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quenbly::app {

enum class TrayVisualState { Idle, Busy, Failed };
// The face's colour: dark for light panels, light for the dark panels of a dark colour scheme.
enum class TrayFace { Dark, Light };

// What the tray shows now, so that a change of the desktop's colour scheme can redraw it.
struct TrayLook {
  std::atomic<TrayVisualState> state{TrayVisualState::Idle};
  std::atomic<TrayFace> face{TrayFace::Dark};
};

inline constexpr int kTrayIconSize = 32;
using TrayIconImage = std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>;  // RGBA rows, top to bottom

TrayIconImage build_tray_icon(TrayVisualState state, TrayFace face = TrayFace::Dark);

}  // namespace quenbly::app
