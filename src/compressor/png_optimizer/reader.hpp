// Reading PNG files into rasters for the optimiser. Strict about structure (signature, chunk
// order, CRCs, header values, palette indices), undoes Adam7 interlacing, and keeps nothing of the
// ancillary chunks but tRNS.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "compressor/image_limits.hpp"
#include "compressor/png_optimizer/raster.hpp"

namespace quenbly::compressor::png {

std::expected<PngRaster, std::string> read_png(std::span<const std::uint8_t> bytes);

}  // namespace quenbly::compressor::png
