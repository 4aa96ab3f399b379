// Header-only image measuring for intake: the format is read from the file's first bytes (the
// extension decides only where no signature matches) and no pixels are decoded.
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

// The canonical name of the format the file holds, read the same way.
std::expected<std::string, std::string> read_image_format(const std::filesystem::path& path);

}  // namespace quenbly::compressor
