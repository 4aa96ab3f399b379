/*
 * Walks a PNG byte stream chunk by chunk, gathers header, palette, transparency and compressed
 * image data, then inflates and unfilters them into a PngRaster. The chunk loop in read_png holds
 * the ordering state, and each helper relies on what earlier chunks left in the raster:
 * transparency needs the bit depth, and for palette images the palette as well. Pixel work starts
 * after IEND, when the exact inflated size can be computed from the header. Interlaced data takes
 * a separate path that unfilters each pass as a small image and scatters its pixels into full
 * rows. Failures come back as an error string instead of a raster.
 */
#include "compressor/png_optimizer/reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "compressor/png_optimizer/deflate.hpp"
#include "compressor/png_optimizer/filters.hpp"

namespace quenbly::compressor::png {
namespace {

using Error = std::unexpected<std::string>;

// Deflate expands at most about 1032 to 1: image data claiming more than this cannot be real, so
// it is refused before anything is allocated for it.
constexpr std::uint64_t kMaxInflateRatio = 1100;

// One interlace pass: its first column and row, then the column and row steps. The pass {4, 0, 8,
// 8} takes columns 4, 12, 20 and so on from rows 0, 8, 16 and so on.
struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 7> kAdam7{
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Sub-byte depths are accepted only for the one-sample types, so a pixel is either smaller than a
// byte or a whole number of bytes. copy_pixel depends on this.
bool valid_depth(ColourType type, std::uint8_t depth) {
  switch (type) {
    case ColourType::Grey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case ColourType::Palette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ColourType::Rgb:
    case ColourType::GreyAlpha:
    case ColourType::Rgba:
      return depth == 8 || depth == 16;
  }
  return false;
}

// Fills width, height, bit depth and colour type, which the later chunk handlers and size
// calculations read without checking them again.
std::expected<void, std::string> read_header(std::span<const std::uint8_t> data, PngRaster& raster, bool& interlaced) {
  if (data.size() != 13) return Error("invalid IHDR chunk length");
  raster.width = read_u32(data.data());
  raster.height = read_u32(data.data() + 4);
  raster.bit_depth = data[8];
  const std::uint8_t type = data[9];
  if (raster.width == 0 || raster.height == 0 || raster.width > 0x7fffffff || raster.height > 0x7fffffff)
    return Error("invalid image dimensions");
  // The numeric check comes before the cast, so only 0, 2, 3, 4 and 6 ever become a ColourType.
  if (type > 6 || type == 1 || type == 5) return Error("invalid colour type " + std::to_string(type));
  raster.colour_type = static_cast<ColourType>(type);
  if (!valid_depth(raster.colour_type, raster.bit_depth))
    return Error("invalid bit depth " + std::to_string(raster.bit_depth) + " for colour type " + std::to_string(type));
  if (data[10] != 0 || data[11] != 0) return Error("unknown compression or filter method");
  if (data[12] > 1) return Error("unknown interlace method");
  interlaced = data[12] == 1;
  // Both sides are below 2^31 here, so the 64-bit product cannot overflow.
  if (std::uint64_t(raster.width) * raster.height > kDecodePixelLimit) return Error("image is too large");
  return {};
}

// Must run after IHDR and, for palette images, after PLTE, because it writes alpha into entries
// that already exist. Entries beyond a short tRNS chunk keep the 255 they were created with.
std::expected<void, std::string> read_transparency(std::span<const std::uint8_t> data, PngRaster& raster) {
  const std::uint32_t max_sample = (1u << raster.bit_depth) - 1;
  switch (raster.colour_type) {
    case ColourType::Palette:
      if (data.empty() || data.size() > raster.palette.size()) return Error("invalid tRNS chunk length");
      for (std::size_t i = 0; i < data.size(); ++i) raster.palette[i].a = data[i];
      return {};
    case ColourType::Grey:
    case ColourType::Rgb: {
      const std::size_t samples = raster.colour_type == ColourType::Grey ? 1 : 3;
      if (data.size() != samples * 2) return Error("invalid tRNS chunk length");
      // Grey sets only the first element and leaves the other two zero. The key keeps the raw
      // sample value, not one scaled to 8 bits.
      std::array<std::uint16_t, 3> key{};
      for (std::size_t i = 0; i < samples; ++i) {
        key[i] = read_u16(data.data() + 2 * i);
        if (key[i] > max_sample) return Error("tRNS colour is out of range for the bit depth");
      }
      raster.colour_key = key;
      return {};
    }
    default:
      return {};  // meaningless beside an alpha channel; decoders ignore it too
  }
}

// Each row is rounded up to whole bytes and preceded by one filter byte: 10 pixels at 1 bit take 2
// + 1 = 3 bytes. An empty pass takes no bytes at all, not even filter bytes, hence the early zero.
std::uint64_t filtered_size(std::uint32_t width, std::uint32_t height, std::size_t bits_per_pixel) {
  if (width == 0 || height == 0) return 0;
  return std::uint64_t(height) * ((std::uint64_t(width) * bits_per_pixel + 7) / 8 + 1);
}

// Counts the columns or rows a pass covers, rounding up. Size 10, start 4, step 8 gives (6 + 7) /
// 8 = 1; an image too small to reach the start gives 0 instead of wrapping below zero.
std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// For interlaced images the passes are summed with the same rounding that deinterlace uses to
// slice the data, so the two must change together.
std::uint64_t image_data_size(const PngRaster& raster, bool interlaced) {
  if (!interlaced) return filtered_size(raster.width, raster.height, raster.bits_per_pixel());
  std::uint64_t total = 0;
  for (const Pass& p : kAdam7)
    total += filtered_size(pass_extent(raster.width, p.x0, p.dx), pass_extent(raster.height, p.y0, p.dy),
                           raster.bits_per_pixel());
  return total;
}

// Copies pixel `from` of `source` to pixel `to` of `target`, for any pixel size.
void copy_pixel(const std::uint8_t* source, std::size_t from, std::uint8_t* target, std::size_t to, std::size_t bits) {
  if (bits >= 8) {
    std::memcpy(target + to * (bits / 8), source + from * (bits / 8), bits / 8);
    return;
  }
  const std::size_t from_bit = from * bits, to_bit = to * bits;
  const unsigned mask = (1u << bits) - 1;
  // Samples are packed from the high bits down. Pixel 5 at 2 bits starts at bit 10, which is byte
  // 1 with a right shift of 8 - 2 - 2 = 4.
  const unsigned value = (source[from_bit / 8] >> (8 - bits - from_bit % 8)) & mask;
  const auto shift = static_cast<unsigned>(8 - bits - to_bit % 8);
  std::uint8_t& byte = target[to_bit / 8];
  // Clears the pixel's own bits before setting them, so neighbours already written to the same
  // byte by other passes survive.
  byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (value << shift));
}

std::expected<std::vector<std::uint8_t>, std::string> deinterlace(std::span<const std::uint8_t> data,
                                                                  const PngRaster& raster) {
  const std::size_t bits = raster.bits_per_pixel();
  const std::size_t row_bytes = raster.row_bytes();
  std::vector<std::uint8_t> rows(row_bytes * raster.height, 0);
  std::size_t offset = 0;
  for (const Pass& p : kAdam7) {
    const std::uint32_t width = pass_extent(raster.width, p.x0, p.dx);
    const std::uint32_t height = pass_extent(raster.height, p.y0, p.dy);
    // Skipping here matches the zero that filtered_size returns, so offset stays in step with the
    // data.
    if (width == 0 || height == 0) continue;
    const std::size_t pass_row_bytes = (std::size_t(width) * bits + 7) / 8;
    const std::size_t size = height * (pass_row_bytes + 1);
    // Filters restart with every pass, so each one is unfiltered alone with its own row length
    // rather than the full image's.
    auto pass = unfilter_rows(data.subspan(offset, size), pass_row_bytes, height, raster.filter_distance());
    if (!pass) return std::unexpected(pass.error());
    offset += size;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* source = pass->data() + y * pass_row_bytes;
      // In the pass {0, 4, 4, 8}, pass row 1 lands on image row 4 + 1 * 8 = 12.
      std::uint8_t* target = rows.data() + (std::size_t(p.y0) + std::size_t(y) * p.dy) * row_bytes;
      for (std::uint32_t x = 0; x < width; ++x) copy_pixel(source, x, target, p.x0 + std::size_t(x) * p.dx, bits);
    }
  }
  return rows;
}

bool palette_indices_valid(const PngRaster& raster) {
  const std::size_t entries = raster.palette.size();
  // A palette that fills the whole index range cannot be overrun, so the scan is needed only for
  // short ones, such as 3 entries at 2 bits, where index 3 is invalid.
  if (entries >= (std::size_t(1) << raster.bit_depth)) return true;
  const unsigned depth = raster.bit_depth, mask = (1u << depth) - 1;
  const std::size_t row_bytes = raster.row_bytes();
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    const std::uint8_t* row = raster.rows.data() + y * row_bytes;
    // Stops at the width, so padding bits at the end of a row are not taken for indices.
    for (std::size_t x = 0; x < raster.width; ++x) {
      const std::size_t bit = x * depth;
      if (((row[bit / 8] >> (8 - depth - bit % 8)) & mask) >= entries) return false;
    }
  }
  return true;
}

}  // namespace

std::expected<PngRaster, std::string> read_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return Error("not a PNG file");
  PngRaster raster;
  bool have_header = false, have_palette = false, have_transparency = false, interlaced = false;
  enum class ImageData { NotYet, Reading, Done } image_data = ImageData::NotYet;
  std::vector<std::uint8_t> stream;

  std::size_t at = kPngSignature.size();
  for (;;) {
    // A chunk needs 12 bytes besides its data: length, type and CRC. The position never passes the
    // end of the input, so this subtraction cannot wrap.
    if (bytes.size() - at < 12) return Error("PNG file is truncated");
    const std::uint32_t length = read_u32(bytes.data() + at);
    // Compares against the bytes left instead of adding to the position, which avoids overflow
    // with a huge length.
    if (length > 0x7fffffff || bytes.size() - at - 12 < length) return Error("PNG file is truncated");
    // Type and data are kept as one span because the CRC covers both but not the length field.
    const std::span<const std::uint8_t> type_and_data = bytes.subspan(at + 4, 4 + std::size_t(length));
    const std::string type(type_and_data.begin(), type_and_data.begin() + 4);
    const std::span<const std::uint8_t> data = type_and_data.subspan(4);
    if (!std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
      return Error("invalid PNG chunk type");
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION  // lets the fuzzer reach past mutated chunks
    if (crc32(type_and_data) != read_u32(bytes.data() + at + 8 + length))
      return Error("CRC error in " + type + " chunk");
#endif
    // Advances before the chunk is handled, so the `continue` in the PLTE branch still moves on to
    // the next chunk.
    at += 12 + std::size_t(length);

    if (!have_header && type != "IHDR") return Error("PNG file does not start with IHDR");
    // Any other chunk ends the run of image data, ancillary ones included, so a later IDAT is
    // refused.
    if (image_data == ImageData::Reading && type != "IDAT") image_data = ImageData::Done;

    if (type == "IHDR") {
      if (have_header) return Error("more than one IHDR chunk");
      if (auto ok = read_header(data, raster, interlaced); !ok) return std::unexpected(ok.error());
      have_header = true;
    } else if (type == "PLTE") {
      if (have_palette || image_data != ImageData::NotYet || have_transparency) return Error("PLTE chunk out of place");
      have_palette = true;
      if (raster.colour_type != ColourType::Palette) continue;  // a suggestion for truecolour viewers
      if (data.empty() || data.size() % 3 != 0 || data.size() > 3 * 256) return Error("invalid PLTE chunk length");
      // Entries no index of this bit depth can reach are dropped, as decoders do.
      const std::size_t count = std::min(data.size() / 3, std::size_t(1) << raster.bit_depth);
      // Entries start opaque and tRNS may lower their alpha later. Six entries at 2 bits leave a
      // count of 4.
      for (std::size_t i = 0; i < count; ++i)
        raster.palette.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2], 255});
    } else if (type == "tRNS") {
      if (have_transparency || image_data != ImageData::NotYet ||
          (raster.colour_type == ColourType::Palette && !have_palette))
        return Error("tRNS chunk out of place");
      have_transparency = true;
      if (auto ok = read_transparency(data, raster); !ok) return std::unexpected(ok.error());
    } else if (type == "IDAT") {
      if (image_data == ImageData::Done) return Error("IDAT chunks are not consecutive");
      if (raster.colour_type == ColourType::Palette && !have_palette) return Error("missing PLTE chunk");
      image_data = ImageData::Reading;
      // The zlib stream may be split at any byte between chunks, so the pieces are joined before
      // inflating.
      stream.insert(stream.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      // Bytes after IEND are not looked at.
      break;
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      return Error("unknown critical chunk " + type);
    }
  }
  if (image_data == ImageData::NotYet) return Error("missing IDAT chunk");

  const std::uint64_t size = image_data_size(raster, interlaced);
  // A 10-byte stream may claim up to 10 * 1100 + 4096 = 15096 bytes; the constant leaves room for
  // very small streams.
  if (size > std::uint64_t(stream.size()) * kMaxInflateRatio + 4096) return Error("not enough image data");
  auto filtered = zlib_decompress(stream, static_cast<std::size_t>(size));
  if (!filtered) return std::unexpected(filtered.error());
  auto rows = interlaced ? deinterlace(*filtered, raster)
                         : unfilter_rows(*filtered, raster.row_bytes(), raster.height, raster.filter_distance());
  if (!rows) return std::unexpected(rows.error());
  raster.rows = std::move(*rows);
  // Done once here so that code using the raster can look up palette entries by index directly.
  if (raster.colour_type == ColourType::Palette && !palette_indices_valid(raster))
    return Error("palette index out of range");
  return raster;
}

}  // namespace quenbly::compressor::png
