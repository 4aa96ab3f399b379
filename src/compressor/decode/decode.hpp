// Decoding source files into decoded images; the decoder is chosen by the file's extension.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {

// Decodes the whole file, turned into display orientation. Fails with the file system's or the
// decoder's text.
std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path);

// A decode for a small preview: a JPEG comes back reduced by DCT scaling (1/2, 1/4 or 1/8) as far
// as both sides stay at least `min_side` (0: not reduced), which skips most of the work on a
// photo; other formats come back whole. `width` and `height` are always the full display size,
// and a file fails exactly when decode_image fails on it.
struct PreviewDecode {
  DecodedImage image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::expected<PreviewDecode, std::string> decode_image_for_preview(const std::filesystem::path& path,
                                                                   std::uint32_t min_side);

}  // namespace quenbly::compressor
