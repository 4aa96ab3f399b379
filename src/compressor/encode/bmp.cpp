#include "compressor/encode/bmp.hpp"

#include <cstdint>
#include <limits>

namespace quenbly::compressor::bmp {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 108;  // BITMAPV4HEADER: the first with an alpha mask
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void u16(std::uint16_t value) { bytes(value, 2); }
  void u32(std::uint32_t value) { bytes(value, 4); }
  void i32(std::int32_t value) { bytes(static_cast<std::uint32_t>(value), 4); }

 private:
  void bytes(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image) {
  if (image.layout != PixelLayout::Rgba || image.sample != SampleType::U8) return compress(to_rgba8(image));

  constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
  const std::uint64_t pixel_bytes = std::uint64_t(image.width) * image.height * 4;
  if (image.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
      image.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
      pixel_bytes + kPixelOffset > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("BMP encoding failed: the image is too large for the BMP format (") +
                           std::to_string(image.width) + "x" + std::to_string(image.height) + ")");

  std::vector<std::uint8_t> out;
  out.reserve(kPixelOffset + pixel_bytes);
  Writer write(out);
  // BITMAPFILEHEADER
  write.u16(0x4D42);  // "BM"
  write.u32(static_cast<std::uint32_t>(kPixelOffset + pixel_bytes));
  write.u32(0);
  write.u32(kPixelOffset);
  // BITMAPV4HEADER; a positive height means rows are stored bottom-up
  write.u32(kInfoHeaderSize);
  write.i32(static_cast<std::int32_t>(image.width));
  write.i32(static_cast<std::int32_t>(image.height));
  write.u16(1);   // planes
  write.u16(32);  // bits per pixel
  write.u32(kBitfields);
  write.u32(static_cast<std::uint32_t>(pixel_bytes));
  write.i32(0);           // horizontal resolution: unspecified
  write.i32(0);           // vertical resolution: unspecified
  write.u32(0);           // palette colours
  write.u32(0);           // important colours
  write.u32(0x00FF0000);  // red mask
  write.u32(0x0000FF00);  // green mask
  write.u32(0x000000FF);  // blue mask
  write.u32(0xFF000000);  // alpha mask
  write.u32(kColourSpaceSrgb);
  for (int i = 0; i < 12; ++i) write.u32(0);  // endpoints and gammas: unused with sRGB

  // 32-bit rows need no padding; the masks above mean little-endian BGRA in the file.
  const std::size_t row_bytes = std::size_t(image.width) * 4;
  out.resize(kPixelOffset + pixel_bytes);
  std::uint8_t* bgra = out.data() + kPixelOffset;
  for (std::uint32_t y = image.height; y-- > 0;) {
    const std::uint8_t* rgba = image.pixels.data() + y * row_bytes;
    for (std::size_t i = 0; i < row_bytes; i += 4, bgra += 4) {
      bgra[0] = rgba[i + 2];
      bgra[1] = rgba[i + 1];
      bgra[2] = rgba[i];
      bgra[3] = rgba[i + 3];
    }
  }
  return out;
}

}  // namespace quenbly::compressor::bmp
