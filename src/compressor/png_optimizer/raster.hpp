// An unfiltered, non-interlaced PNG image in one of PNG's own pixel formats: what the PNG reader
// produces and the PNG writer and optimiser consume.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quenbly::compressor::png {

enum class ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct PaletteEntry {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  auto operator<=>(const PaletteEntry&) const = default;
};

struct PngRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColourType colour_type = ColourType::Rgba;
  std::uint8_t bit_depth = 8;
  // Palette images only; the alphas come from (and go to) the tRNS chunk.
  std::vector<PaletteEntry> palette;
  // Grey (first value only) and RGB images: the one sample value shown fully transparent.
  std::optional<std::array<std::uint16_t, 3>> colour_key;
  // height rows of row_bytes() each, no filter bytes; 16-bit samples are big-endian.
  std::vector<std::uint8_t> rows;

  std::size_t channels() const {
    switch (colour_type) {
      case ColourType::GreyAlpha:
        return 2;
      case ColourType::Rgb:
        return 3;
      case ColourType::Rgba:
        return 4;
      default:
        return 1;
    }
  }
  std::size_t bits_per_pixel() const { return channels() * bit_depth; }
  std::size_t row_bytes() const { return (std::size_t(width) * bits_per_pixel() + 7) / 8; }
  // The byte distance the Sub, Average and Paeth filters look back.
  std::size_t filter_distance() const { return bits_per_pixel() < 8 ? 1 : bits_per_pixel() / 8; }
  // Same format (everything but the pixel rows).
  bool same_format(const PngRaster& other) const;
};

}  // namespace quenbly::compressor::png
