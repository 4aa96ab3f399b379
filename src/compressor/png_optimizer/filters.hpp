// PNG row filtering: the five filter types, the per-row heuristics that choose among them, and
// undoing the filters when reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "compressor/png_optimizer/raster.hpp"

namespace quenbly::compressor::png {

enum class FilterStrategy {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  MinSum,   // per row, the filter with the smallest sum of absolute (signed) filtered bytes
  Bigrams,  // per row, the filter whose output has the fewest distinct adjacent byte pairs
};

// The raster's rows, each preceded by its filter-type byte: the data to deflate into IDAT.
std::vector<std::uint8_t> filter_rows(const PngRaster& raster, FilterStrategy strategy);

// Undoes the filters of `height` rows of `row_bytes` bytes each, every one preceded by its
// filter-type byte; returns the rows without those bytes.
std::expected<std::vector<std::uint8_t>, std::string> unfilter_rows(std::span<const std::uint8_t> filtered,
                                                                    std::size_t row_bytes, std::size_t height,
                                                                    std::size_t distance);

}  // namespace quenbly::compressor::png
