// Files whose headers claim far more pixels than their data can hold: tiny files made here byte by
// byte. Each must fail with its own message before the decoder takes the claimed image's memory
// (bench/decode-bombs measures that memory); complete files of the same kind still decode.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "compressor/decode/decode.hpp"
#include "compressor/image_limits.hpp"
#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace quenbly::compressor {
namespace {

std::vector<std::uint8_t> bmp_file(std::int32_t width, std::int32_t height, std::uint16_t bits,
                                   std::uint32_t compression, std::span<const std::uint8_t> data) {
  const std::uint32_t palette_bytes = bits <= 8 ? 4u << bits : 0;
  const std::uint32_t offset = 14 + 40 + palette_bytes;
  std::vector<std::uint8_t> out = {'B', 'M'};
  test::put_le32(out, offset + static_cast<std::uint32_t>(data.size()));
  test::put_le32(out, 0);
  test::put_le32(out, offset);
  test::put_le32(out, 40);
  test::put_le32(out, static_cast<std::uint32_t>(width));
  test::put_le32(out, static_cast<std::uint32_t>(height));
  test::put_le16(out, 1);
  test::put_le16(out, bits);
  test::put_le32(out, compression);
  for (int i = 0; i < 5; ++i) test::put_le32(out, 0);
  for (std::uint32_t i = 0; i < palette_bytes / 4; ++i) out.insert(out.end(), {std::uint8_t(i), 0x20, 0x40, 0});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void png_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
  test::put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typed_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = typed_at; i < out.size(); ++i) {
    crc ^= out[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  test::put_be32(out, ~crc);
}

// A PNG whose one IDAT is a zlib stream of `zeros` zero bytes in a stored block.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                   std::uint8_t colour_type, std::uint16_t zeros) {
  std::vector<std::uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  std::vector<std::uint8_t> ihdr;
  test::put_be32(ihdr, width);
  test::put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {bit_depth, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", ihdr);
  std::vector<std::uint8_t> idat = {0x78, 0x01, 0x01};
  test::put_le16(idat, zeros);
  test::put_le16(idat, static_cast<std::uint16_t>(~zeros));
  idat.resize(idat.size() + zeros, 0);
  test::put_be32(idat, (std::uint32_t(zeros) << 16) | 1);  // Adler-32 of zeros
  png_chunk(out, "IDAT", idat);
  png_chunk(out, "IEND", {});
  return out;
}

// A one-strip grey TIFF written byte by byte, so its tags can claim what no library would write.
std::vector<std::uint8_t> tiff_file(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                    std::span<const std::uint8_t> data, std::uint32_t claimed_bytes) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  constexpr std::uint32_t kDataAt = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {{256, kLong, width},        {257, kLong, height}, {258, kShort, 8},
                           {259, kShort, compression}, {262, kShort, 1},     {273, kLong, kDataAt},
                           {277, kShort, 1},           {278, kLong, height}, {279, kLong, claimed_bytes}};
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
  test::put_le32(out, 8);
  test::put_le16(out, 9);
  for (const Entry& e : entries) {
    test::put_le16(out, e.tag);
    test::put_le16(out, e.type);
    test::put_le32(out, 1);
    if (e.type == kShort) {
      test::put_le16(out, e.value);
      test::put_le16(out, 0);
    } else {
      test::put_le32(out, e.value);
    }
  }
  test::put_le32(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A small real JPEG whose frame header is rewritten to claim another size.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> bytes = testing::make_jpeg(64, 64, 85, true);
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {  // SOF: length, precision, height, width
      bytes[i + 5] = std::uint8_t(height >> 8);
      bytes[i + 6] = std::uint8_t(height);
      bytes[i + 7] = std::uint8_t(width >> 8);
      bytes[i + 8] = std::uint8_t(width);
      break;
    }
  return bytes;
}

// A lossless 1 x 1 WebP in an extended container whose canvas claims another size.
std::vector<std::uint8_t> webp_canvas_claiming(std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> exif = test::exif_with_orientation(1);
  std::vector<std::uint8_t> bytes = test::webp_file(make_image(1, 1, PixelLayout::Rgba), exif);
  for (int i = 0; i < 3; ++i) {  // the canvas's sides less one, 24 bits each, at 24 and 27
    bytes[24 + i] = std::uint8_t((width - 1) >> (8 * i));
    bytes[27 + i] = std::uint8_t((height - 1) >> (8 * i));
  }
  return bytes;
}

// In a child process whose address space may grow by 256 MiB at most, a decoder that takes the
// claimed image's memory first dies. Exits with 0 when the decode failed with `error`.
[[noreturn]] void decode_with_capped_memory(const std::filesystem::path& file, const std::string& error) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
  const rlimit cap{limit, limit};
  setrlimit(RLIMIT_AS, &cap);
  auto image = decode_image(file);
  std::exit(!image && image.error() == error ? 0 : 1);
}

TEST(DecodeSizeChecksTest, DataThatCannotFillTheClaimedImageFailsFirst) {
  std::vector<std::uint8_t> endless_runs;  // 9 KB of RLE8 runs without an end code
  for (int i = 0; i < 4500; ++i) endless_runs.insert(endless_runs.end(), {255, std::uint8_t(i)});
  const std::vector<std::uint8_t> sixteen_bytes(16, 0x7F);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  const Case cases[] = {
      {"claims-16000x16000.bmp", bmp_file(16000, 16000, 24, 0, sixteen_bytes), "The BMP pixel data is truncated"},
      {"rle8-claims-255x1048640.bmp", bmp_file(255, 1'048'640, 8, 1, endless_runs), "The BMP pixel data is truncated"},
      {"rle4-top-down-claims-16000x16000.bmp", bmp_file(16000, -16000, 4, 2, endless_runs),
       "The BMP pixel data is truncated"},
      {"16bit-rgba-16383x16383.png", png_file(16383, 16383, 16, 6, 1000),
       "The PNG image data is too short for its size of 16383 x 16383 pixels"},
      {"8bit-grey-16000x16000.png", png_file(16000, 16000, 8, 0, 1000),
       "The PNG image data is too short for its size of 16000 x 16000 pixels"},
      // An RLE stream that ends at once has described nothing: a truncated file, not a blank picture.
      {"rle8-ends-at-once-16000x16000.bmp", bmp_file(16000, 16000, 8, 1, std::vector<std::uint8_t>{0, 1}),
       "The BMP pixel data is truncated"},
      {"frame-patched-16000x16000.jpg", jpeg_claiming(16000, 16000),
       "The JPEG scan data is too short for its size of 16000 x 16000 pixels"},
      // libtiff cuts one uncompressed strip into many, each past the file's end.
      {"uncompressed-16000x16000.tif", tiff_file(16000, 16000, 1, sixteen_bytes, 16),
       "The TIFF image data is missing or cut short"},
      {"deflate-16000x16000.tif", tiff_file(16000, 16000, 8, sixteen_bytes, 16),
       "The TIFF image data is too short for its size of 16000 x 16000 pixels"},
      {"strip-past-the-end-16000x16000.tif", tiff_file(16000, 16000, 1, sixteen_bytes, 256'000'000),
       "The TIFF image data is missing or cut short"},
      {"canvas-16000x16000-of-one-pixel.webp", webp_canvas_claiming(16000, 16000),
       "WebP decoding failed: invalid or corrupt bitstream"},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.write(c.name, c.bytes);
    auto image = decode_image(file);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), c.error);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decode_with_capped_memory(file, c.error), ::testing::ExitedWithCode(0), "");
  }
}

TEST(DecodeSizeChecksTest, CompleteFilesOfTheSameKindsDecode) {
  test::TempFolder folder;
  // An RLE stream may end once it has reached half of the rows: the rest is palette entry 0.
  std::vector<std::uint8_t> half_then_end;
  for (int row = 0; row < 100; ++row) half_then_end.insert(half_then_end.end(), {200, 7, 100, 7, 0, 0});
  half_then_end.insert(half_then_end.end(), {0, 1});
  auto rle = decode_image(folder.write("end-at-half.bmp", bmp_file(300, 200, 8, 1, half_then_end)));
  ASSERT_TRUE(rle) << rle.error();
  EXPECT_EQ(rle->width, 300u);
  EXPECT_EQ(rle->height, 200u);
  EXPECT_EQ((std::vector<std::uint8_t>(rle->pixels.begin(), rle->pixels.begin() + 3)),
            (std::vector<std::uint8_t>{0x40, 0x20, 0}))
      << "the top row (stored last) is left to entry 0";
  const std::size_t bottom = std::size_t(199) * rle->row_bytes();
  EXPECT_EQ((std::vector<std::uint8_t>(rle->pixels.begin() + bottom, rle->pixels.begin() + bottom + 3)),
            (std::vector<std::uint8_t>{0x40, 0x20, 7}));
  auto cut_early = decode_image(folder.write("end-before-half.bmp", bmp_file(300, 201, 8, 1, half_then_end)));
  ASSERT_FALSE(cut_early);
  EXPECT_EQ(cut_early.error(), "The BMP pixel data is truncated");

  // An uncompressed strip that holds every row.
  const std::vector<std::uint8_t> rows(4 * 3, 0x80);
  auto tiff = decode_image(folder.write("complete.tif", tiff_file(4, 3, 1, rows, 12)));
  ASSERT_TRUE(tiff) << tiff.error();
  EXPECT_EQ(tiff->pixels, rows);

  // A canvas of the bitstream's own size.
  auto webp = decode_image(folder.write("canvas-of-its-size.webp", webp_canvas_claiming(1, 1)));
  ASSERT_TRUE(webp) << webp.error();

  // 2 x 3 grey rows, each a filter byte and two samples.
  auto png = decode_image(folder.write("small.png", png_file(2, 3, 8, 0, 9)));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->pixels, std::vector<std::uint8_t>(6, 0));
}

// A JPEG cut short and given an end marker: the decoder fills the missing rows with grey and only
// warns. Such a picture is not the photo, so it fails like a JPEG that simply ends early.
TEST(DecodeSizeChecksTest, AJpegCutShortFailsWithOrWithoutAnEndMarker) {
  test::TempFolder folder;
  const std::vector<std::uint8_t> whole = testing::make_jpeg(256, 256, 90, true);
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  auto without_end = decode_image(folder.write("cut.jpg", cut));
  ASSERT_FALSE(without_end);
  EXPECT_EQ(without_end.error(), "Premature end of JPEG file");
  cut.insert(cut.end(), {0xFF, 0xD9});
  auto with_end = decode_image(folder.write("cut-with-end-marker.jpg", cut));
  ASSERT_FALSE(with_end);
  EXPECT_TRUE(with_end.error().starts_with("Corrupt JPEG data")) << with_end.error();
}

}  // namespace
}  // namespace quenbly::compressor
