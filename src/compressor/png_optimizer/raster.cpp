/*
 * Compares palettes entry by entry, alpha included, so the same colours in another order count as
 * different.
 */
#include "compressor/png_optimizer/raster.hpp"

namespace quenbly::compressor::png {

bool PngRaster::same_format(const PngRaster& other) const {
  return width == other.width && height == other.height && colour_type == other.colour_type &&
         bit_depth == other.bit_depth && palette == other.palette && colour_key == other.colour_key;
}

}  // namespace quenbly::compressor::png
