/*
 * Draws the icon by testing the centre of each pixel against simple shapes. build_tray_icon paints
 * the face, cuts out eyes and notch, and then adds the badge for the state. Paint replaces pixels
 * without blending, so the order of the calls decides the picture and a clear colour works as an
 * eraser.
 */
#include "app/tray_icon.hpp"

#include <cmath>
#include <utility>

namespace quenbly::app {
namespace {

struct Point {
  double x, y;
};
struct Colour {
  std::uint8_t r, g, b, a;
};

constexpr Colour kDark{33, 37, 41, 255};
constexpr Colour kLight{238, 238, 236, 255};
constexpr Colour kOrange{245, 138, 31, 255};
constexpr Colour kRed{236, 67, 52, 255};
constexpr Colour kClear{0, 0, 0, 0};

// Corners in pixel units with y pointing down; the last joins the first to close the outline.
constexpr Point kSilhouette[] = {
    {3.6, 4.2},  {10.2, 8.1},  {14, 6.6},    {18, 6.6},   {21.8, 8.1},  {28.4, 4.2},
    {27.3, 12},  {28.2, 15.8}, {27.8, 20.6}, {26, 24},    {22.4, 26.4}, {16, 28.5},
    {9.6, 26.4}, {6, 24},      {4.2, 20.6},  {3.8, 15.8}, {4.7, 12},
};
constexpr Point kEyes[] = {{11.2, 15.7}, {20.8, 15.7}};
constexpr Point kBadge{25.2, 24.6};

// Even-odd rule with a ray towards +x; horizontal edges never count.
bool inside_silhouette(Point p) {
  bool inside = false;
  const std::size_t n = std::size(kSilhouette);
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point a = kSilhouette[i], b = kSilhouette[j];
    // Counting an end at exactly p.y on one side only makes a shared corner count once. It also
    // skips horizontal edges, so the division below never has a zero divisor.
    if ((a.y > p.y) == (b.y > p.y)) continue;
    // For p = (16.5, 16.5) the two edges crossed lie at x of about 28.14 and 3.86; only the first
    // is to the right, so inside flips once and ends true.
    const double x_at_y = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (x_at_y > p.x) inside = !inside;
  }
  return inside;
}

bool within(Point p, Point centre, double radius) { return std::hypot(p.x - centre.x, p.y - centre.y) <= radius; }

// The notch between and below the eyes: 18.2 <= y < 22.6, between the two slanted sides.
bool inside_notch(Point p) {
  if (p.y < 18.2 || p.y >= 22.6) return false;
  // t runs from 0 at the top to 1 at the tip, where both sides meet at x = 16. At y = 20.4 it is
  // 0.5 and the notch spans 14.85 to 17.15.
  const double t = (p.y - 18.2) / (22.6 - 18.2);
  const double left = 13.7 + t * (16 - 13.7), right = 18.3 + t * (16 - 18.3);
  return p.x >= left && p.x <= right;
}

class Canvas {
 public:
  template <class Test>
  void paint(Colour colour, Test test) {
    for (int v = 0; v < kTrayIconSize; ++v)
      for (int u = 0; u < kTrayIconSize; ++u)
        if (test(Point{u + 0.5, v + 0.5})) {
          std::uint8_t* pixel = &image_[(v * kTrayIconSize + u) * 4];
          pixel[0] = colour.r, pixel[1] = colour.g, pixel[2] = colour.b, pixel[3] = colour.a;
        }
  }
  void disc(Colour colour, Point centre, double radius) {
    paint(colour, [&](Point p) { return within(p, centre, radius); });
  }
  const TrayIconImage& image() const { return image_; }

 private:
  TrayIconImage image_{};
};

}  // namespace

TrayIconImage build_tray_icon(TrayVisualState state, TrayFace face) {
  const Colour ink = face == TrayFace::Dark ? kDark : kLight;
  Canvas canvas;
  canvas.paint(ink, inside_silhouette);
  // The clear discs come first; painted after the pupils, they would erase them.
  for (Point eye : kEyes) canvas.disc(kClear, eye, 4.6);
  for (Point eye : kEyes) canvas.disc(ink, eye, 1.8);
  canvas.paint(kClear, inside_notch);
  switch (state) {
    case TrayVisualState::Idle:
      break;
    case TrayVisualState::Busy:
      // The wider clear disc leaves a ring of 5.8 - 4.2 = 1.6 pixels that sets the badge off from
      // the face.
      canvas.disc(kClear, kBadge, 5.8);
      canvas.disc(kOrange, kBadge, 4.2);
      break;
    case TrayVisualState::Failed:
      canvas.disc(kClear, kBadge, 6);
      canvas.disc(kRed, kBadge, 4.6);
      canvas.disc(kClear, kBadge, 1.75);
      break;
  }
  return canvas.image();
}

}  // namespace quenbly::app
