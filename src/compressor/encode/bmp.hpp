// BMP output: 32-bit BGRA with bit-field masks and the sRGB colour-space tag (BITMAPV4HEADER).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::bmp {

// The BMP file of the image (converted to 8-bit RGBA, alpha kept), rows bottom-up, no palette.
// Fails when the file would not fit the format's 32-bit size fields.
std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image);

}  // namespace quenbly::compressor::bmp
