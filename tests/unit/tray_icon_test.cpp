#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/tray_icon.hpp"

namespace quenbly::app {
namespace {

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba pixel(const TrayIconImage& image, int u, int v) {
  const std::uint8_t* p = &image[(v * kTrayIconSize + u) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Rgba kDark{33, 37, 41, 255}, kClear{0, 0, 0, 0};

TEST(TrayIconTest, FaceHasClearEyesDarkPupilsAndANotch) {
  const auto idle = build_tray_icon(TrayVisualState::Idle);
  EXPECT_EQ(pixel(idle, 11, 15), kDark);  // pupil centre (11.5, 15.5) within 1.8 of (11.2, 15.7)
  EXPECT_EQ(pixel(idle, 20, 15), kDark);
  EXPECT_EQ(pixel(idle, 8, 15), kClear);   // (8.5, 15.5): 2.7 from the eye centre, inside 4.6
  EXPECT_EQ(pixel(idle, 15, 19), kClear);  // notch
  EXPECT_EQ(pixel(idle, 16, 26), kDark);   // chin
  EXPECT_EQ(pixel(idle, 0, 0), kClear);    // outside the silhouette
  EXPECT_EQ(pixel(idle, 23, 24), kDark);   // no badge: the lower right of the face stays
}

TEST(TrayIconTest, BadgesChangeOnlyTheirDisc) {
  const auto idle = build_tray_icon(TrayVisualState::Idle);
  const auto busy = build_tray_icon(TrayVisualState::Busy);
  for (int v = 0; v < kTrayIconSize; ++v) {
    for (int u = 0; u < kTrayIconSize; ++u) {
      if (std::hypot(u + 0.5 - 25.2, v + 0.5 - 24.6) > 5.8) {
        EXPECT_EQ(pixel(busy, u, v), pixel(idle, u, v)) << u << "," << v;
      }
    }
  }
  EXPECT_EQ(pixel(idle, 20, 24), kDark);
  EXPECT_EQ(pixel(busy, 20, 24), kClear);  // (20.5, 24.5): 4.7 from the badge, the cleared margin
  EXPECT_EQ(pixel(busy, 25, 24), (Rgba{245, 138, 31, 255}));

  const auto failed = build_tray_icon(TrayVisualState::Failed);
  EXPECT_EQ(pixel(failed, 25, 24), kClear);                    // (25.5, 24.5): 0.32 from the centre
  EXPECT_EQ(pixel(failed, 28, 24), (Rgba{236, 67, 52, 255}));  // (28.5, 24.5): 3.3, in the ring
  EXPECT_EQ(pixel(failed, 30, 24), kClear);                    // (30.5, 24.5): 5.3, cleared margin
}

double luminance(int r, int g, int b) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The face must stand out on the panel of its colour scheme: every opaque pixel of it, laid on a
// dark panel (#1d1d1d) for the light face and on a light one (#f6f5f4) for the dark face, by
// at least 3:1; pixels of the same face and panel that clash are what a panel user cannot see.
TEST(TrayIconTest, EachFaceStandsOutOnThePanelOfItsColourScheme) {
  struct Case {
    TrayFace face;
    Rgba panel;
  } cases[] = {{TrayFace::Light, {0x1d, 0x1d, 0x1d, 255}}, {TrayFace::Dark, {0xf6, 0xf5, 0xf4, 255}}};
  for (const auto& c : cases) {
    const auto icon = build_tray_icon(TrayVisualState::Idle, c.face);
    const double panel = luminance(c.panel.r, c.panel.g, c.panel.b);
    double lowest = 100;
    int face_pixels = 0;
    for (int v = 0; v < kTrayIconSize; ++v)
      for (int u = 0; u < kTrayIconSize; ++u) {
        const Rgba p = pixel(icon, u, v);
        if (p.a == 0) continue;
        ++face_pixels;
        const double a = p.a / 255.0;  // laid on the panel as a compositor would
        const double shown = luminance(int(p.r * a + c.panel.r * (1 - a)), int(p.g * a + c.panel.g * (1 - a)),
                                       int(p.b * a + c.panel.b * (1 - a)));
        lowest = std::min(lowest, (std::max(shown, panel) + 0.05) / (std::min(shown, panel) + 0.05));
      }
    EXPECT_GT(face_pixels, 300) << int(c.face);
    EXPECT_GE(lowest, 3.0) << int(c.face);
  }
  // Only the ink changes: the light face is the dark one's shape.
  const auto dark = build_tray_icon(TrayVisualState::Busy, TrayFace::Dark),
             light = build_tray_icon(TrayVisualState::Busy, TrayFace::Light);
  for (int i = 0; i < kTrayIconSize * kTrayIconSize; ++i) EXPECT_EQ(dark[i * 4 + 3], light[i * 4 + 3]) << i;
}

}  // namespace
}  // namespace quenbly::app
