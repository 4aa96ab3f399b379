// AVIF output through libavif with the aom AV1 encoder at a fixed speed, the quality mapped to a
// fixed quantiser for colour and alpha alike.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::avif {

// 1 (slowest) to 10 (fastest): keeps encoding time moderate; not user-settable.
inline constexpr int kSpeed = 8;

// The quantiser for a quality on the AV1 q-index scale 0 (best) to 255 (worst). Qualities above
// 100 count as 100.
int quality_to_quantizer(std::uint8_t quality);

// The same quantiser on libavif's 0..63 scale: the step whose q-index is nearest (aom maps step s
// to q-index 4·s up to 61, then 249 and 255); on a tie the finer step.
int quantizer_to_encoder_scale(int quantizer);

// The AVIF file of the image (8-bit RGB as it is, anything else converted to 8-bit RGBA, alpha
// kept). Quality 0 counts as 1.
std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality);
// The same, giving up the image: it is released once converted to YUV, and left empty.
std::expected<std::vector<std::uint8_t>, std::string> compress(DecodedImage&& image, std::uint8_t quality);

}  // namespace quenbly::compressor::avif
