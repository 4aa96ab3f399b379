// TIFF output through libtiff: one uncompressed 8-bit RGBA image in strips.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::tiff {

// Rows per strip for an RGBA image of this width: strips of about a megabyte (1,000,000 bytes
// divided by the bytes per row, rounded up).
std::uint32_t rows_per_strip(std::uint32_t width);

// The TIFF file of the image (converted to 8-bit RGBA, alpha kept as unassociated alpha), or
// libtiff's error text.
std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image);

}  // namespace quenbly::compressor::tiff
