// The lossless PNG optimiser: rereads a PNG, tries its lossless reductions, chooses row filters
// and deflates with libdeflate. Its output decodes to exactly the same pixels as its input.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "compressor/png_optimizer/raster.hpp"

namespace quenbly::compressor::png {

// Every reduction is judged by a fast evaluation; the winner's rows under each of the seven filter
// strategies are ranked by a fast deflate and the smallest is deflated at libdeflate level 10
// (preset 1) or 11 (preset 2); small images try every strategy at that level. When nothing is
// smaller than the input, the input bytes come back unchanged. Fails for an unreadable PNG or an
// unknown preset.
std::expected<std::vector<std::uint8_t>, std::string> optimize(std::span<const std::uint8_t> png_bytes, int preset);

// The same for pixels already in memory, without writing a PNG to read back: the smallest PNG the
// preset finds for the raster. Fails for an unknown preset.
std::expected<std::vector<std::uint8_t>, std::string> optimize_raster(PngRaster raster, int preset);

}  // namespace quenbly::compressor::png
