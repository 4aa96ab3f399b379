// PNG output: palette quantisation with libimagequant for lower qualities and resized images, a
// lossless truecolour path otherwise, each optionally finished by the lossless PNG optimiser.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::png {

using PngBytes = std::expected<std::vector<std::uint8_t>, std::string>;

// For an image the resize step left alone: quality below 70 quantises (not optimised), 70 and
// above stays lossless (optimised at preset 1).
PngBytes compress(const DecodedImage& image, std::uint8_t quality);

// For a resized image: quality below 70 quantises (not optimised), 70 and above quantises with
// stronger dithering and optimises at preset 2.
PngBytes compress_resized(const DecodedImage& image, std::uint8_t quality);

// Quantises 8-bit RGBA pixels to a palette of at most 256 colours, with the quality range
// truncate(quality × 0.55) to min(quality, 100), and writes an indexed PNG whose tRNS holds every
// entry's alpha. Falls back to lossless_only when quantising, remapping or encoding fails; a
// refused quality range or unusable pixels are errors.
PngBytes quantize_then_optimize(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                std::uint8_t quality, bool skip_optimizer);

// Writes 8-bit RGBA pixels as a truecolour PNG with alpha, then optimises it at preset 1 unless
// `skip_optimizer`.
PngBytes lossless_only(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                       bool skip_optimizer);

}  // namespace quenbly::compressor::png
