// Rasters that compress like the real thing: a photo (detail at every scale, whose size falls
// steadily with the quality) and a screenshot (flat panels, sharp small marks and a photo).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "compressor/decoded_image.hpp"

namespace quenbly::testing {

// Detail at every scale, like a photo's: random values on grids 96, 24, 6 and 1.5 pixels apart,
// each interpolated smoothly and weighted by its spacing.
class Texture {
 public:
  explicit Texture(unsigned seed) : random_(seed) {
    for (auto& grid : grids_)
      for (auto& value : grid) value = std::uniform_real_distribution<double>(-1.0, 1.0)(random_);
  }
  double at(double x, double y) const {
    static constexpr double kSpacing[] = {96, 24, 6, 1.5}, kWeight[] = {60, 28, 16, 10};
    double sum = 0;
    for (std::size_t octave = 0; octave < 4; ++octave)
      sum += kWeight[octave] * smooth(octave, x / kSpacing[octave], y / kSpacing[octave]);
    return sum;
  }

 private:
  static constexpr std::size_t kSide = 256;
  double value(std::size_t octave, long x, long y) const {
    return grids_[octave][(std::size_t(y) % kSide) * kSide + std::size_t(x) % kSide];
  }
  double smooth(std::size_t octave, double x, double y) const {
    const long x0 = long(std::floor(x)), y0 = long(std::floor(y));
    const double fx = x - double(x0), fy = y - double(y0);
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = value(octave, x0, y0) + sx * (value(octave, x0 + 1, y0) - value(octave, x0, y0));
    const double bottom = value(octave, x0, y0 + 1) + sx * (value(octave, x0 + 1, y0 + 1) - value(octave, x0, y0 + 1));
    return top + sy * (bottom - top);
  }
  std::mt19937 random_;
  std::array<std::array<double, kSide * kSide>, 4> grids_{};
};

// With `alpha`, opacity falls from the centre outwards, fully transparent in the corners.
inline compressor::DecodedImage photo_like(std::uint32_t width, std::uint32_t height, bool alpha = false,
                                           unsigned seed = 7) {
  using compressor::PixelLayout;
  compressor::DecodedImage image = compressor::make_image(width, height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  const Texture light(seed), tint(seed + 1);
  const std::size_t channels = image.channels();
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double luma = 120 + 40 * std::sin(u * 5.0 + v * 3.0) + light.at(x, y);
      const double hue = tint.at(x * 0.5 + 1000, y * 0.5);
      std::uint8_t* pixel = image.pixels.data() + (std::size_t(y) * width + x) * channels;
      const double rgb[3] = {luma + hue * 0.6, luma - hue * 0.2, luma - hue * 0.7 + 20 * v};
      for (std::size_t c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(std::clamp(rgb[c], 0.0, 255.0));
      if (alpha) {
        const double distance = std::hypot(u - 0.5, v - 0.5) / std::hypot(0.5, 0.5);
        pixel[3] = static_cast<std::uint8_t>(std::clamp((1.0 - distance) * 400.0, 0.0, 255.0));
      }
    }
  return image;
}

// Flat panels, rows of small marks like text, and a photo in the content area.
inline compressor::DecodedImage screenshot_like(std::uint32_t width, std::uint32_t height) {
  compressor::DecodedImage image = compressor::make_image(width, height, compressor::PixelLayout::Rgb);
  const compressor::DecodedImage photo = photo_like(width / 2, height / 2);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.pixels.data() + (std::size_t(y) * width + x) * 3;
      const bool sidebar = x < width / 4, title = y < 40;
      std::uint8_t r = sidebar ? 40 : 245, g = sidebar ? 44 : 245, b = sidebar ? 52 : 248;
      if (title) r = 30, g = 90, b = 200;
      // Rows of small marks, like lines of text.
      const bool text_row = (y % 18) >= 6 && (y % 18) < 14 && y > 50;
      if (text_row && ((x * 7 + y * 3) % 11 < 4) && (x / 60) % 5 != 4) {
        r = sidebar ? 220 : 20;
        g = sidebar ? 220 : 20;
        b = sidebar ? 220 : 30;
      }
      pixel[0] = r, pixel[1] = g, pixel[2] = b;
      const std::uint32_t px = x - width / 3, py = y - height / 3;
      if (x >= width / 3 && y >= height / 3 && px < photo.width && py < photo.height)
        std::copy_n(photo.pixels.data() + (std::size_t(py) * photo.width + px) * 3, 3, pixel);
    }
  return image;
}

}  // namespace quenbly::testing
