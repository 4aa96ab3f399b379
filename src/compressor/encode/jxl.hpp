// JPEG XL output through libjxl: lossy (VarDCT) below quality 100, lossless at 100, alpha kept;
// and the lossless recompression of a JPEG file, from which its exact bytes can be restored.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::jxl {

// The encoder's effort (1 fastest to 9 slowest), cjxl's default, measured against 3 to 6 in
// bench/results/jxl_effort.txt.
inline constexpr int kEffort = 7;

// The Butteraugli distance of a quality, the rule of libjxl's own cjxl -q (0 at quality 100:
// lossless), so a quality means in Quenbly what it means in the JPEG XL tools.
float quality_to_distance(std::uint8_t quality);

// The JPEG XL file of the image (8 and 16-bit samples as they are, grey kept grey, floating point
// converted to 8-bit RGBA), or an error naming libjxl's failure.
std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality);

// The JPEG file recompressed without loss (about a fifth smaller); djxl gives its bytes back.
std::expected<std::vector<std::uint8_t>, std::string> recompress_jpeg(std::span<const std::uint8_t> jpeg);

}  // namespace quenbly::compressor::jxl
