#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "compressor/avif.hpp"
#include "compressor/bmp.hpp"
#include "compressor/formats.hpp"
#include "compressor/tiff.hpp"
#include "compressor/webp.hpp"

namespace quenbly::compressor {
namespace {

// Odd-sized gradient with an alpha ramp, so lost alpha or swapped channels show.
DecodedImage gradient_rgba(std::uint32_t width, std::uint32_t height) {
  DecodedImage image = make_image(width, height, PixelLayout::Rgba);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1));
      p[2] = 90;
      p[3] = static_cast<std::uint8_t>(255 - (x + y) % 200);
    }
  return image;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

std::vector<std::uint8_t> encode(const DecodedImage& image, const char* format, std::uint8_t quality = 75) {
  auto bytes = compress_with_context(image, "png", CompressSettings{format, quality}, false);
  EXPECT_TRUE(bytes) << format << ": " << (bytes ? "" : bytes.error());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(WebpOutputTest, LossyBelow95AndOneLosslessFileFrom95) {
  const DecodedImage image = gradient_rgba(37, 23);
  struct Case {
    std::uint8_t quality;
    int webp_format;  // 1 lossy, 2 lossless
  } cases[] = {{1, 1}, {94, 1}, {95, 2}, {100, 2}, {255, 2}};
  std::vector<std::vector<std::uint8_t>> lossless;
  for (const auto& c : cases) {
    const auto bytes = encode(image, "webp", c.quality);
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(bytes.data(), bytes.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, c.webp_format) << int(c.quality);
    EXPECT_TRUE(features.has_alpha);
    EXPECT_EQ(features.width, 37);
    EXPECT_EQ(features.height, 23);
    if (c.webp_format == 2) lossless.push_back(bytes);
  }
  for (const auto& bytes : lossless) EXPECT_EQ(bytes, lossless.front());

  // Lossless really is lossless, alpha included.
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> rgba(
      WebPDecodeRGBA(lossless.front().data(), lossless.front().size(), &width, &height), WebPFree);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(0, std::memcmp(rgba.get(), image.pixels.data(), image.pixels.size()));
}

TEST(WebpOutputTest, OversizedSideFailsWithLibwebpReasonInWords) {
  const DecodedImage wide = make_image(16384, 1, PixelLayout::Rgb);
  for (std::uint8_t quality : {75, 100}) {
    auto bytes = compress_with_context(wide, "png", CompressSettings{"webp", quality}, false);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().rfind("WebP encoding failed: bad dimension", 0), 0u) << bytes.error();
  }
  EXPECT_TRUE(webp::compress(make_image(16383, 1, PixelLayout::Rgb), 75));
}

TEST(AvifOutputTest, QualityToQuantizerAndEncoderScale) {
  struct Case {
    std::uint8_t quality;
    int quantizer;      // 0..255
    int encoder_scale;  // libavif's 0..63
  } cases[] = {
      {82, 119, 30}, {50, 159, 40}, {20, 204, 51}, {100, 0, 0},  {255, 0, 0},
      {1, 252, 62},  {25, 191, 48}, {26, 190, 47}, {81, 120, 30}, {0, 255, 63},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(avif::quality_to_quantizer(c.quality), c.quantizer) << int(c.quality);
    EXPECT_EQ(avif::quantizer_to_encoder_scale(c.quantizer), c.encoder_scale) << int(c.quality);
  }
}

TEST(AvifOutputTest, FollowsQualityAndRaisesZeroToOne) {
  const DecodedImage image = gradient_rgba(37, 23);
  const auto fine = encode(image, "avif", 90);
  const auto coarse = encode(image, "avif", 20);
  EXPECT_EQ(encode(image, "avif", 0), encode(image, "avif", 1));  // 0 is raised to 1
  EXPECT_LT(coarse.size(), fine.size());
}

// Reads the written TIFF back through libtiff from a temporary file.
struct TiffFacts {
  std::uint32_t width = 0, height = 0, rows_per_strip = 0;
  std::uint16_t samples = 0, bits = 0, compression = 0, photometric = 0;
  std::vector<std::uint8_t> rgba;
};

TiffFacts read_tiff(const std::vector<std::uint8_t>& bytes) {
  const auto path = std::filesystem::temp_directory_path() / ("quenbly-tiff-test-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TiffFacts facts;
  TIFF* tiff = TIFFOpen(path.c_str(), "rc");  // "c": report the strips as written, unchopped
  EXPECT_TRUE(tiff);
  if (tiff) {
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &facts.rows_per_strip);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bits);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &facts.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &facts.photometric);
    const tmsize_t row = TIFFScanlineSize(tiff);
    facts.rgba.resize(std::size_t(row) * facts.height);
    for (std::uint32_t y = 0; y < facts.height; ++y) TIFFReadScanline(tiff, facts.rgba.data() + y * row, y);
    TIFFClose(tiff);
  }
  std::filesystem::remove(path);
  return facts;
}

TEST(TiffOutputTest, RowsPerStripIsAboutOneMegabyteRoundedUp) {
  struct Case {
    std::uint32_t width, rows;
  } cases[] = {{1, 250000}, {37, 6757}, {250, 1000}, {251, 997}, {4000, 63}, {250000, 1}, {300000, 1}};
  for (const auto& c : cases) EXPECT_EQ(tiff::rows_per_strip(c.width), c.rows) << c.width;
}

TEST(TiffOutputTest, UncompressedRgbaWithFourEightBitSamplesEvenFromOpaqueOr16BitInput) {
  DecodedImage deep = make_image(300, 1000, PixelLayout::Rgb, SampleType::U16);  // 3 strips of 834 rows
  for (std::size_t i = 0; i < deep.pixels.size(); i += 2) deep.pixels[i + 1] = static_cast<std::uint8_t>(i);
  for (const DecodedImage& image : {gradient_rgba(37, 23), deep}) {
    const TiffFacts facts = read_tiff(encode(image, "tif"));
    EXPECT_EQ(facts.width, image.width);
    EXPECT_EQ(facts.height, image.height);
    EXPECT_EQ(facts.samples, 4);
    EXPECT_EQ(facts.bits, 8);
    EXPECT_EQ(facts.compression, COMPRESSION_NONE);
    EXPECT_EQ(facts.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(facts.rows_per_strip, tiff::rows_per_strip(image.width));
    EXPECT_EQ(facts.rgba, to_rgba8(image).pixels);
  }
}

TEST(BmpOutputTest, HeaderFieldsAndBottomUpBgraPixels) {
  const DecodedImage image = gradient_rgba(37, 23);
  const auto bytes = encode(image, "bmp");
  ASSERT_EQ(bytes.size(), 122u + 37 * 23 * 4);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  struct Field {
    std::size_t offset;
    std::uint32_t value;
  } fields[] = {
      {2, 122 + 37 * 23 * 4}, {10, 122},        {14, 108},        {18, 37},         {22, 23},
      {30, 3},                {34, 37 * 23 * 4}, {54, 0x00FF0000}, {58, 0x0000FF00}, {62, 0x000000FF},
      {66, 0xFF000000},       {70, 0x73524742},
  };
  for (const auto& f : fields) EXPECT_EQ(le32(bytes, f.offset), f.value) << "offset " << f.offset;
  EXPECT_EQ(bytes[28], 32);  // bits per pixel
  // First stored pixel is the bottom-left one, as B, G, R, A.
  const std::uint8_t* bottom_left = &image.pixels[std::size_t(22) * 37 * 4];
  EXPECT_EQ(bytes[122], bottom_left[2]);
  EXPECT_EQ(bytes[123], bottom_left[1]);
  EXPECT_EQ(bytes[124], bottom_left[0]);
  EXPECT_EQ(bytes[125], bottom_left[3]);
  // Opaque RGB input still gets four channels.
  EXPECT_EQ(encode(make_image(3, 2, PixelLayout::Rgb), "bmp").size(), 122u + 3 * 2 * 4);
}

TEST(BmpOutputTest, TooLargeForTheSizeFieldsFails) {
  DecodedImage huge{40000, 30000, PixelLayout::Rgba, SampleType::U8, {}};  // 4.8 GB of pixels: never allocated
  auto bytes = bmp::compress(huge);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("too large"), std::string::npos);
}

}  // namespace
}  // namespace quenbly::compressor
