// BMP reader of our own (no maintained Debian library reads the format fully): OS/2 and Windows
// headers up to V5; 1/2/4/8-bit palettes, RLE4/RLE8, 16/24/32-bit with or without bit fields.
// Output is 8-bit RGB, or RGBA when the bit fields include alpha.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "compressor/decode/format_readers.hpp"

namespace quenbly::compressor {
namespace {

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6
};

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct BmpHeader {
  std::uint32_t width = 0, height = 0;
  bool top_down = false;
  std::uint16_t bits = 0;
  std::uint32_t compression = kRgb;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::uint64_t palette_offset = 0;
  std::size_t palette_entry = 4;  // bytes per palette entry
  std::size_t palette_count = 0;
  std::uint64_t data_offset = 0;
};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (std::uint32_t(le16(p + 2)) << 16); }

std::expected<BmpHeader, std::string> fail(const char* message) { return std::unexpected(std::string(message)); }

std::expected<BmpHeader, std::string> parse_header(ByteSource& source) {
  std::array<std::uint8_t, 14 + 124> head{};
  const std::size_t got = source.read_at(0, head);
  if (got < 18 || head[0] != 'B' || head[1] != 'M') return fail("Not a BMP file");
  const std::uint32_t header_size = le32(&head[14]);
  const bool os2_v1 = header_size == 12;
  // 16..64 without the Windows sizes are OS/2 2.x headers, which share the first 40 bytes.
  const bool known = os2_v1 || (header_size >= 16 && header_size <= 64) || header_size == 108 || header_size == 124;
  if (!known) return fail("Unsupported BMP header size");
  if (got < 14 + header_size) return fail("The BMP header is truncated");
  const std::uint8_t* info = &head[14];

  BmpHeader bmp;
  std::int64_t width, height;
  if (os2_v1) {
    width = le16(info + 4);
    height = static_cast<std::int16_t>(le16(info + 6));
    bmp.bits = le16(info + 10);
  } else {
    width = static_cast<std::int32_t>(le32(info + 4));
    height = static_cast<std::int32_t>(le32(info + 8));
    bmp.bits = le16(info + 14);
    if (header_size >= 20) bmp.compression = le32(info + 16);
  }
  if (width <= 0 || height == 0) return fail("Invalid BMP image size");
  bmp.top_down = height < 0;
  bmp.width = static_cast<std::uint32_t>(width);
  bmp.height = static_cast<std::uint32_t>(height < 0 ? -height : height);

  const bool os2_v2 =
      header_size >= 16 && header_size <= 64 && header_size != 40 && header_size != 52 && header_size != 56;
  if (os2_v2 && (bmp.compression == 3 || bmp.compression == 4))
    return fail("Unsupported BMP compression (OS/2 Huffman or RLE24)");
  switch (bmp.compression) {
    case kRgb:
      if (bmp.bits != 1 && bmp.bits != 2 && bmp.bits != 4 && bmp.bits != 8 && bmp.bits != 16 && bmp.bits != 24 &&
          bmp.bits != 32)
        return fail("Unsupported BMP bit depth");
      break;
    case kRle8:
      if (bmp.bits != 8) return fail("Invalid BMP bit depth for RLE8");
      break;
    case kRle4:
      if (bmp.bits != 4) return fail("Invalid BMP bit depth for RLE4");
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (bmp.bits != 16 && bmp.bits != 32) return fail("Invalid BMP bit depth for bit fields");
      break;
    case kJpeg:
    case kPng:
      return fail("BMP files with embedded JPEG or PNG data are not supported");
    default:
      return fail("Unsupported BMP compression");
  }

  std::uint64_t after_header = 14 + std::uint64_t(header_size);
  if (bmp.compression == kBitFields || bmp.compression == kAlphaBitFields) {
    const std::size_t mask_count = bmp.compression == kAlphaBitFields ? 4 : 3;
    std::array<std::uint8_t, 16> raw{};
    if (header_size >= 40 + 4 * mask_count) {  // the masks are part of the header
      std::memcpy(raw.data(), info + 40, 4 * mask_count);
    } else {  // the masks follow a BITMAPINFOHEADER
      if (!source.read_exact(after_header, std::span(raw).first(4 * mask_count)))
        return fail("The BMP header is truncated");
      after_header += 4 * mask_count;
    }
    for (std::size_t i = 0; i < mask_count; ++i) bmp.masks[i] = le32(&raw[4 * i]);
    if (bmp.compression == kBitFields && header_size >= 56) bmp.masks[3] = le32(info + 52);
  } else if (bmp.bits == 16) {
    bmp.masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (bmp.bits == 32) {
    bmp.masks = {0xFF0000, 0xFF00, 0xFF, 0};  // the fourth byte is unused without bit fields
  }

  const std::uint32_t declared_offset = le32(&head[10]);
  bmp.palette_offset = after_header;
  bmp.palette_entry = os2_v1 ? 3 : 4;
  if (bmp.bits <= 8) {
    const std::size_t full = std::size_t(1) << bmp.bits;
    const std::uint32_t used = header_size >= 36 ? le32(info + 32) : 0;
    bmp.palette_count = used == 0 ? full : std::min<std::size_t>(used, full);
    // Some writers store fewer entries than the header says: the pixel data starts earlier.
    if (declared_offset > after_header)
      bmp.palette_count =
          std::min<std::size_t>(bmp.palette_count, (declared_offset - after_header) / bmp.palette_entry);
  }
  const std::uint64_t palette_end = after_header + bmp.palette_count * bmp.palette_entry;
  bmp.data_offset = declared_offset == 0 ? palette_end : declared_offset;
  if (bmp.data_offset < after_header) return fail("Invalid BMP pixel data offset");
  return bmp;
}

// Extracts a bit field and scales it to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Field(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    const int width = std::min(std::popcount(mask >> shift), 32 - shift);
    max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  }
  std::uint8_t operator()(std::uint32_t value) const {
    if (max == 0) return 0;
    const std::uint64_t v = std::min<std::uint64_t>((value & mask) >> shift, max);
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct PixelWriter {
  DecodedImage& image;
  bool top_down;
  std::uint8_t* at(std::size_t x, std::size_t file_row) const {
    const std::size_t y = top_down ? file_row : image.height - 1 - file_row;
    return image.pixels.data() + y * image.row_bytes() + x * image.channels();
  }
};

void put(std::uint8_t* out, const Rgb8& colour) {
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
}

std::size_t uncompressed_stride(const BmpHeader& bmp) { return ((std::size_t(bmp.width) * bmp.bits + 31) / 32) * 4; }

std::expected<void, std::string> truncated() { return std::unexpected(std::string("The BMP pixel data is truncated")); }

// Walks an RLE8/RLE4 stream, calling `plot(x, row, index)` for every pixel it codes, inside the
// image or not. Fails when the stream ends before its end code or its last row, or when its end
// code comes before it has reached half of the rows: an encoder may leave the last rows to the
// background, but a stream that stops at once is a truncated file, not a blank picture.
template <class Plot>
std::expected<void, std::string> walk_rle(std::span<const std::uint8_t> data, const BmpHeader& bmp, Plot plot) {
  const bool four = bmp.compression == kRle4;
  std::size_t x = 0, row = 0, pos = 0;
  while (row < bmp.height) {
    if (data.size() - pos < 2) return truncated();
    const unsigned count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) plot(x++, row, four ? (i % 2 ? value & 0x0F : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      const std::size_t reached = row + (x > 0 ? 1 : 0);
      if (reached * 2 < bmp.height) return truncated();
      break;
    } else if (value == 2) {
      if (data.size() - pos < 2) return truncated();
      x += data[pos];
      row += data[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      if (data.size() - pos < bytes) return truncated();
      for (unsigned i = 0; i < value; ++i) {
        const std::uint8_t byte = data[pos + (four ? i / 2 : i)];
        plot(x++, row, four ? (i % 2 ? byte & 0x0F : byte >> 4) : byte);
      }
      pos += bytes + (bytes & 1);
    }
  }
  return {};
}

// Whether the data can fill the image the header claims, checked before the image's memory is
// taken: a tiny file must not make us allocate (and fill) a raster of the decode limit's size.
std::expected<void, std::string> check_pixel_data(std::span<const std::uint8_t> data, const BmpHeader& bmp) {
  if (bmp.compression == kRle4 || bmp.compression == kRle8)
    return walk_rle(data, bmp, [](std::size_t, std::size_t, unsigned) {});
  if (data.size() / uncompressed_stride(bmp) < bmp.height) return truncated();
  return {};
}

void read_uncompressed(std::span<const std::uint8_t> data, const BmpHeader& bmp, const std::array<Rgb8, 256>& palette,
                       const PixelWriter& writer) {
  const std::size_t stride = uncompressed_stride(bmp);
  const Field red(bmp.masks[0]), green(bmp.masks[1]), blue(bmp.masks[2]), alpha(bmp.masks[3]);
  const bool with_alpha = writer.image.has_alpha();
  for (std::size_t row = 0; row < bmp.height; ++row) {
    const std::uint8_t* in = data.data() + row * stride;
    for (std::size_t x = 0; x < bmp.width; ++x) {
      std::uint8_t* out = writer.at(x, row);
      if (bmp.bits <= 8) {
        const std::size_t bit = x * bmp.bits;
        const unsigned index = (in[bit / 8] >> (8 - bmp.bits - bit % 8)) & ((1u << bmp.bits) - 1);
        put(out, palette[index]);  // entries past the palette's end stay black
      } else if (bmp.bits == 24) {
        put(out, Rgb8{in[3 * x + 2], in[3 * x + 1], in[3 * x]});
      } else {
        const std::uint32_t value = bmp.bits == 16 ? le16(in + 2 * x) : le32(in + 4 * x);
        put(out, Rgb8{red(value), green(value), blue(value)});
        if (with_alpha) out[3] = alpha(value);
      }
    }
  }
}

// RLE8/RLE4: pixels the stream skips keep palette entry 0; runs past the edges are dropped.
void read_rle(std::span<const std::uint8_t> data, const BmpHeader& bmp, const std::array<Rgb8, 256>& palette,
              const PixelWriter& writer) {
  for (std::size_t row = 0; row < bmp.height; ++row)
    for (std::size_t x = 0; x < bmp.width; ++x) put(writer.at(x, row), palette[0]);
  (void)walk_rle(data, bmp, [&](std::size_t x, std::size_t row, unsigned index) {
    if (x < bmp.width && row < bmp.height) put(writer.at(x, row), palette[index]);
  });  // checked whole by check_pixel_data
}

}  // namespace

DecodeResult decode_bmp(std::span<const std::uint8_t> bytes) {
  MemoryByteSource source(bytes);
  auto header = parse_header(source);
  if (!header) return std::unexpected(header.error());
  const BmpHeader& bmp = *header;
  if (auto allowed = check_decode_limit(bmp.width, bmp.height); !allowed) return std::unexpected(allowed.error());

  std::array<Rgb8, 256> palette{};
  for (std::size_t i = 0; i < bmp.palette_count; ++i) {
    std::array<std::uint8_t, 3> entry{};  // blue, green, red
    if (!source.read_exact(bmp.palette_offset + i * bmp.palette_entry, entry))
      return std::unexpected(std::string("The BMP palette is truncated"));
    palette[i] = Rgb8{entry[2], entry[1], entry[0]};
  }
  if (bmp.data_offset > bytes.size()) return std::unexpected(truncated().error());
  const auto data = bytes.subspan(static_cast<std::size_t>(bmp.data_offset));
  if (auto enough = check_pixel_data(data, bmp); !enough) return std::unexpected(enough.error());

  DecodedImage image = make_image(bmp.width, bmp.height, bmp.masks[3] ? PixelLayout::Rgba : PixelLayout::Rgb);
  const PixelWriter writer{image, bmp.top_down};
  if (bmp.compression == kRle4 || bmp.compression == kRle8)
    read_rle(data, bmp, palette, writer);
  else
    read_uncompressed(data, bmp, palette, writer);
  return image;
}

HeaderResult read_bmp_header(ByteSource& source) {
  auto header = parse_header(source);
  if (!header) return std::unexpected(header.error());
  return ImageDimensions{header->width, header->height};
}

}  // namespace quenbly::compressor
