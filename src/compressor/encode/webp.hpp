// WebP output through libwebp: lossy below quality 95, lossless from 95 on.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::webp {

// From this quality on the output is lossless and no longer depends on the quality.
inline constexpr std::uint8_t kLosslessFromQuality = 95;

// The WebP file of the image (8-bit RGB as it is, anything else converted to 8-bit RGBA, alpha
// kept), or an error naming libwebp's failure in words.
std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality);
// The same, giving up the image: it is released once libwebp has its own copy, and left empty.
std::expected<std::vector<std::uint8_t>, std::string> compress(DecodedImage&& image, std::uint8_t quality);

}  // namespace quenbly::compressor::webp
