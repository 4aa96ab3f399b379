// Header-only image measuring for intake: the format is guessed from the file's first bytes (the
// extension is only the fallback) and no pixels are decoded.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quenbly::compressor {

struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageDimensions&) const = default;
};

// Display dimensions (axes swapped for EXIF orientations 5 to 8, or an AVIF rotation by 90
// degrees), or the file system's or parser's error text.
std::expected<ImageDimensions, std::string> read_image_dimensions(const std::filesystem::path& path);

}  // namespace quenbly::compressor
