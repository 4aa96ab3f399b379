// Lossless reductions of a PNG raster: other PNG pixel formats that decode to exactly the same
// RGBA pixels — alpha dropped when opaque (or kept as one tRNS colour), grey when colourless, a
// palette when there are at most 256 colours, fewer bits per sample when nothing is lost.
#pragma once

#include <vector>

#include "compressor/png_optimizer/raster.hpp"

namespace quenbly::compressor::png {

// Every distinct reduction of `input` that needs no more bits per pixel than it does, without
// `input`'s own format. Palettes list their translucent entries first, so tRNS stays short, and
// hold only colours that are used.
std::vector<PngRaster> lossless_reductions(const PngRaster& input);

}  // namespace quenbly::compressor::png
