/*
 * Serialises a raster as a PNG file, and predicts the size of such a file from the format and the
 * compressed length alone. encode_png validates the raster, filters and compresses its rows, and
 * passes the stream to assemble_png, which writes the chunks in order. The size function and the
 * assembler share the transparency and chunk-length rules, so a change to one must be mirrored in
 * the other.
 */
#include "compressor/png_optimizer/writer.hpp"

#include <algorithm>
#include <array>

#include "compressor/image_limits.hpp"
#include "compressor/png_optimizer/deflate.hpp"

namespace quenbly::compressor::png {
namespace {

constexpr std::size_t kMaxChunkLength = 0x7fffffff;
constexpr std::size_t kChunkFraming = 12;  // length, type, CRC

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.insert(out.end(), {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// The array type takes a four-letter literal with its terminator, which is not written. The CRC
// covers type and data but not the length, hence the position saved after the length. The data
// must not point into `out`, which may reallocate.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span(out).subspan(type_at)));
}

// Entries past the end of tRNS count as opaque, so trailing opaque ones can be left out. Searching
// from the back, alphas 0, 128, 255, 255 give 2, and an all-opaque palette gives 0.
std::size_t palette_alpha_count(const PngRaster& format, PaletteAlpha palette_alpha) {
  if (palette_alpha == PaletteAlpha::EveryEntry) return format.palette.size();
  const auto last_translucent =
      std::find_if(format.palette.rbegin(), format.palette.rend(), [](const PaletteEntry& e) { return e.a != 255; });
  return static_cast<std::size_t>(format.palette.rend() - last_translucent);
}

// An empty result means no tRNS chunk: the image is opaque or has a full alpha channel.
std::vector<std::uint8_t> transparency_chunk_data(const PngRaster& format, PaletteAlpha palette_alpha) {
  std::vector<std::uint8_t> data;
  if (format.colour_type == ColourType::Palette) {
    const std::size_t count = palette_alpha_count(format, palette_alpha);
    for (std::size_t i = 0; i < count; ++i) data.push_back(format.palette[i].a);
  } else if (format.colour_key) {
    const std::size_t samples = format.colour_type == ColourType::Grey ? 1 : 3;
    for (std::size_t i = 0; i < samples; ++i)
      data.insert(data.end(), {static_cast<std::uint8_t>((*format.colour_key)[i] >> 8),
                               static_cast<std::uint8_t>((*format.colour_key)[i])});
  }
  return data;
}

// Rounds up, with a minimum of one to match the loop in assemble_png, which writes an IDAT even
// for an empty stream.
std::size_t idat_chunk_count(std::size_t zlib_size) {
  return std::max<std::size_t>(1, (zlib_size + kMaxChunkLength - 1) / kMaxChunkLength);
}

}  // namespace

// Example: four palette entries without tRNS and a 100-byte stream take 33 bytes for signature and
// IHDR, 24 for PLTE, 112 for IDAT and 12 for IEND, 181 in all.
std::size_t png_file_size(const PngRaster& format, std::size_t zlib_size, PaletteAlpha palette_alpha) {
  std::size_t size = kPngSignature.size() + kChunkFraming + 13;  // IHDR
  if (format.colour_type == ColourType::Palette) size += kChunkFraming + 3 * format.palette.size();
  if (const std::size_t trns = transparency_chunk_data(format, palette_alpha).size(); trns > 0)
    size += kChunkFraming + trns;
  size += idat_chunk_count(zlib_size) * kChunkFraming + zlib_size;
  return size + kChunkFraming;  // IEND
}

std::vector<std::uint8_t> assemble_png(const PngRaster& format, std::span<const std::uint8_t> zlib_stream,
                                       PaletteAlpha palette_alpha) {
  std::vector<std::uint8_t> out;
  out.reserve(png_file_size(format, zlib_stream.size(), palette_alpha));
  out.insert(out.end(), kPngSignature.begin(), kPngSignature.end());

  std::vector<std::uint8_t> header;
  put_u32(header, format.width);
  put_u32(header, format.height);
  // The three zeros are the compression, filter and interlace methods, so output is not
  // interlaced.
  header.insert(header.end(), {format.bit_depth, static_cast<std::uint8_t>(format.colour_type), 0, 0, 0});
  put_chunk(out, "IHDR", header);

  // PLTE has to come before tRNS, and both before IDAT; read_png refuses any other order.
  if (format.colour_type == ColourType::Palette) {
    std::vector<std::uint8_t> colours;
    for (const PaletteEntry& e : format.palette) colours.insert(colours.end(), {e.r, e.g, e.b});
    put_chunk(out, "PLTE", colours);
  }
  if (const auto trns = transparency_chunk_data(format, palette_alpha); !trns.empty()) put_chunk(out, "tRNS", trns);

  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kMaxChunkLength, zlib_stream.size() - at);
    put_chunk(out, "IDAT", zlib_stream.subspan(at, length));
    at += length;
  } while (at < zlib_stream.size());
  put_chunk(out, "IEND", {});
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const PngRaster& raster, FilterStrategy filter,
                                                                 int level, PaletteAlpha palette_alpha) {
  if (raster.width == 0 || raster.height == 0 || raster.width > kMaxChunkLength || raster.height > kMaxChunkLength)
    return std::unexpected("cannot write a PNG of " + std::to_string(raster.width) + "x" +
                           std::to_string(raster.height) + " pixels");
  // Ensures that the rows hold exactly the bytes the header implies before they are filtered.
  if (raster.rows.size() != raster.row_bytes() * raster.height)
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  // An index must be able to reach every entry: at 2 bits the palette may hold 1 to 4.
  if (raster.colour_type == ColourType::Palette &&
      (raster.palette.empty() || raster.palette.size() > (std::size_t(1) << raster.bit_depth)))
    return std::unexpected(std::string("palette size does not fit the bit depth"));
  const auto stream = zlib_compress(filter_rows(raster, filter), level);
  if (!stream) return std::unexpected(std::string("deflate compression failed"));
  return assemble_png(raster, *stream, palette_alpha);
}

}  // namespace quenbly::compressor::png
