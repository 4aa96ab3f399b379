// Writing PNG files: chunk framing with CRCs, the header chunks a raster's format needs, and the
// one-call encoder (filter, deflate, assemble). Writes no ancillary chunks but tRNS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "compressor/png_optimizer/filters.hpp"
#include "compressor/png_optimizer/raster.hpp"

namespace quenbly::compressor::png {

// How long a palette image's tRNS chunk is: up to its last translucent entry (none when all are
// opaque), or one alpha byte for every entry.
enum class PaletteAlpha { Shortest, EveryEntry };

// The PNG file holding `format`'s header chunks and `zlib_stream` as its image data.
std::vector<std::uint8_t> assemble_png(const PngRaster& format, std::span<const std::uint8_t> zlib_stream,
                                       PaletteAlpha palette_alpha = PaletteAlpha::Shortest);

// The size assemble_png's result will have.
std::size_t png_file_size(const PngRaster& format, std::size_t zlib_size,
                          PaletteAlpha palette_alpha = PaletteAlpha::Shortest);

// Filters the raster's rows, deflates them at libdeflate `level` and assembles the file.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const PngRaster& raster, FilterStrategy filter,
                                                                 int level,
                                                                 PaletteAlpha palette_alpha = PaletteAlpha::Shortest);

}  // namespace quenbly::compressor::png
