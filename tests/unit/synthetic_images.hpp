// Rasters that compress like the real thing: a photo (smooth shapes under fine grain, whose size
// falls steadily with the quality) and a screenshot (flat panels and sharp small marks).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "compressor/decoded_image.hpp"

namespace quenbly::testing {

// With `alpha`, opacity falls from the centre outwards, fully transparent in the corners.
inline compressor::DecodedImage photo_like(std::uint32_t width, std::uint32_t height, bool alpha = false,
                                           unsigned seed = 7) {
  using compressor::PixelLayout;
  compressor::DecodedImage image = compressor::make_image(width, height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0.0, 9.0);
  const std::size_t channels = image.channels();
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double shape = std::sin(u * 9.0 + std::cos(v * 7.0) * 2.0) * std::cos(v * 5.0 - u * 3.0);
      std::uint8_t* pixel = image.pixels.data() + (std::size_t(y) * width + x) * channels;
      for (std::size_t c = 0; c < 3; ++c) {
        const double value = 128 + 90 * shape * (c == 1 ? -0.6 : 1.0) + 30 * std::sin(u * (c + 2) * 4) + grain(random);
        pixel[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
      }
      if (alpha) {
        const double distance = std::hypot(u - 0.5, v - 0.5) / std::hypot(0.5, 0.5);
        pixel[3] = static_cast<std::uint8_t>(std::clamp((1.0 - distance) * 400.0, 0.0, 255.0));
      }
    }
  return image;
}

inline compressor::DecodedImage screenshot_like(std::uint32_t width, std::uint32_t height) {
  compressor::DecodedImage image = compressor::make_image(width, height, compressor::PixelLayout::Rgb);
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
    }
  return image;
}

}  // namespace quenbly::testing
