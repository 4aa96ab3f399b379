// Reading PNG files into rasters for the optimiser. Strict about structure (signature, chunk
// order, CRCs, header values, palette indices), undoes Adam7 interlacing, and keeps nothing of the
// ancillary chunks but tRNS.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "compressor/png_raster.hpp"

namespace quenbly::compressor::png {

// Images with more pixels than this are refused rather than expanded in memory.
inline constexpr std::uint64_t max_readable_pixels = std::uint64_t(1) << 28;

std::expected<PngRaster, std::string> read_png(std::span<const std::uint8_t> bytes);

}  // namespace quenbly::compressor::png
