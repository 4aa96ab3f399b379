/*
 * Runs test pictures through the WebP, AVIF, TIFF and BMP encoders and examines the resulting
 * bytes. Some tests look at the bytes directly or through libwebp and libtiff, so that a mistake
 * shared by the app's encoder and decoder can't hide; others go back through the app's decoder.
 * Most pictures are small gradients or numbered pixels with alpha, encoded by a common helper that
 * takes the same entry point for each format. The AVIF input tests build their own files with
 * libavif, because they need rotation and mirror boxes.
 */
#include <avif/avif.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstring>
#include <filesystem>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/encode/avif.hpp"
#include "compressor/encode/bmp.hpp"
#include "compressor/encode/tiff.hpp"
#include "compressor/encode/webp.hpp"
#include "compressor/formats.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

// Odd-sized gradient with an alpha ramp, so lost alpha or swapped channels show.
DecodedImage gradient_rgba(std::uint32_t width, std::uint32_t height) {
  DecodedImage image = make_image(width, height, PixelLayout::Rgba);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // The row index is widened before multiplying, so that large pictures don't overflow 32
      // bits.
      std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
      // The divisor is at least 1, so a picture one pixel wide or high doesn't divide by zero.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1));
      p[2] = 90;
      // Alpha never falls below 56, and on 37 x 23 not below 255 - 58 = 197. No pixel is fully
      // transparent, which matters because an encoder may discard the colour of such pixels and
      // the exact comparisons would then fail.
      p[3] = static_cast<std::uint8_t>(255 - (x + y) % 200);
    }
  return image;
}

// Copies the bytes because offsets such as 2 aren't aligned for a 32-bit read. The value is right
// on a little-endian machine, and four bytes have to exist from the given offset.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure the
// caller gets an empty vector, so a test that indexes into the bytes has to check their size
// first.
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
  // From 95 up the quality no longer matters: 95, 100 and 255 have to give the same bytes.
  for (const auto& bytes : lossless) EXPECT_EQ(bytes, lossless.front());

  // Lossless really is lossless, alpha included.
  int width = 0, height = 0;
  // libwebp allocates this buffer, so it has to be released with WebPFree. Width and height were
  // already checked as 37 and 23, so it holds the 3404 bytes that are compared.
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> rgba(
      WebPDecodeRGBA(lossless.front().data(), lossless.front().size(), &width, &height), WebPFree);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(0, std::memcmp(rgba.get(), image.pixels.data(), image.pixels.size()));
}

TEST(WebpOutputTest, OversizedSideFailsWithLibwebpReasonInWords) {
  const DecodedImage wide = make_image(16384, 1, PixelLayout::Rgb);
  // One quality for the lossy path and one for the lossless path; both have to report the limit.
  for (std::uint8_t quality : {75, 100}) {
    auto bytes = compress_with_context(wide, "png", CompressSettings{"webp", quality}, false);
    ASSERT_FALSE(bytes);
    // rfind with position 0 finds only a match at the very start, so this is a prefix test.
    EXPECT_EQ(bytes.error().rfind("WebP encoding failed: bad dimension", 0), 0u) << bytes.error();
  }
  // 16383 is the longest side that WebP can store, so the limit is tested from both sides.
  EXPECT_TRUE(webp::compress(make_image(16383, 1, PixelLayout::Rgb), 75));
}

// Better quality means a lower quantizer, and qualities above 100 count as 100. The encoder scale
// isn't simply a quarter of the quantizer: 120 gives 30 and 204 gives 51, but 252 gives 62, and 63
// is reached at 255.
TEST(AvifOutputTest, QualityToQuantizerAndEncoderScale) {
  struct Case {
    std::uint8_t quality;
    int quantizer;      // 0..255
    int encoder_scale;  // libavif's 0..63
  } cases[] = {
      {82, 119, 30}, {50, 159, 40}, {20, 204, 51}, {100, 0, 0},   {255, 0, 0},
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
  // The conversion itself tells the two qualities apart, with quantizers 255 and 252, so the raise
  // has to happen before it.
  EXPECT_EQ(encode(image, "avif", 0), encode(image, "avif", 1));  // 0 is raised to 1
  EXPECT_LT(coarse.size(), fine.size());
}

// Every output goes back through the app's own decoders with its size and alpha intact.
TEST(OutputRoundTripTest, DecodersReadEveryOutputBack) {
  const DecodedImage smooth = gradient_rgba(37, 23);
  const DecodedImage noisy = test::numbered_image(37, 23, PixelLayout::Rgba);
  struct Case {
    const char* format;
    std::uint8_t quality;
    // A reference, so the two pictures above have to outlive the table.
    const DecodedImage& image;
    // A limit of 0.0 demands exact pixels and is used for the lossless outputs. The lossy ones get
    // the smooth picture and a small allowance.
    double max_mean_difference;  // per 8-bit sample
  } cases[] = {
      {"webp", 75, smooth, 3.0}, {"webp", 100, noisy, 0.0}, {"avif", 75, smooth, 3.0},
      {"tiff", 75, noisy, 0.0},  {"bmp", 75, noisy, 0.0},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    const auto path = folder.write(std::string("out.") + c.format, encode(c.image, c.format, c.quality));
    auto decoded = decode_image(path);
    ASSERT_TRUE(decoded) << c.format << ": " << decoded.error();
    EXPECT_EQ(std::pair(decoded->width, decoded->height), std::pair(37u, 23u)) << c.format;
    EXPECT_TRUE(decoded->has_alpha()) << c.format;
    EXPECT_LE(test::mean_difference(*decoded, c.image), c.max_mean_difference) << c.format << " q" << int(c.quality);
  }
}

TEST(AvifInputTest, CorpusFilesDecodeAtTheirDisplaySize) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  const auto files = test::corpus_files(corpus / "avif", ".avif");
  for (const auto& file : files) {
    auto image = decode_image(file);
    ASSERT_TRUE(image) << file << ": " << image.error();
    auto header = read_image_dimensions(file);
    ASSERT_TRUE(header) << file << ": " << header.error();
    EXPECT_EQ(*header, (ImageDimensions{image->width, image->height})) << file;
  }
  // Without this an empty folder would pass, since the loop would have checked nothing.
  EXPECT_FALSE(files.empty());
  // 10-bit sources come out with 16-bit samples, alpha only where the file has it.
  auto deep = decode_image(corpus / "avif" / "colors_hdr_p3_10bpc.avif");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->sample, SampleType::U16);
  EXPECT_EQ(deep->layout, PixelLayout::Rgb);
}

// A 64 x 32 AVIF of four flat quadrants (red, green / blue, white) carrying the given rotation
// (anticlockwise quarter turns) and mirror (0 top-bottom, 1 left-right, -1 none) boxes.
std::vector<std::uint8_t> quadrant_avif(int turns, int mirror) {
  const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  DecodedImage rgb = make_image(64, 32, PixelLayout::Rgb);
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x)
      std::memcpy(&rgb.pixels[(y * 64 + x) * 3], colours[(y / 16) * 2 + x / 32], 3);
  // 4:4:4 keeps colour for each pixel, so the quadrant borders don't blur into each other.
  avifImage* image = avifImageCreate(64, 32, 8, AVIF_PIXEL_FORMAT_YUV444);
  avifRGBImage pixels;
  // The defaults have to come first, because they would overwrite the format. The pixel pointer is
  // only borrowed, so the raster has to live until the conversion below is done.
  avifRGBImageSetDefaults(&pixels, image);
  pixels.format = AVIF_RGB_FORMAT_RGB;
  pixels.pixels = rgb.pixels.data();
  pixels.rowBytes = 64 * 3;
  EXPECT_EQ(avifImageRGBToYUV(image, &pixels), AVIF_RESULT_OK);
  if (turns) image->transformFlags |= AVIF_TRANSFORM_IROT;
  image->irot.angle = static_cast<std::uint8_t>(turns);
  // The flag, not the mode, says that a mirror box exists, because mode 0 is a real mirror. The -1
  // for none is clamped since the field is unsigned.
  if (mirror >= 0) image->transformFlags |= AVIF_TRANSFORM_IMIR;
  image->imir.mode = static_cast<std::uint8_t>(std::max(mirror, 0));
  avifEncoder* encoder = avifEncoderCreate();
  encoder->speed = 10;
  avifRWData output = AVIF_DATA_EMPTY;
  EXPECT_EQ(avifEncoderWrite(encoder, image, &output), AVIF_RESULT_OK);
  // The encoder's output is copied out before libavif's buffer is freed.
  std::vector<std::uint8_t> bytes(output.data, output.data + output.size);
  avifRWDataFree(&output);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return bytes;
}

// Rotation comes before the mirror. One anticlockwise turn makes RG/BW into GW/RB, and the
// left-right mirror then gives WG/BR, the expected "WGBR". In the other order the result would be
// "RBGW".
TEST(AvifInputTest, RotationAndMirrorBoxesGiveTheDisplayOrientation) {
  struct Case {
    int turns, mirror;
    const char* corners;  // top-left, top-right, bottom-left, bottom-right
  } cases[] = {
      {0, -1, "RGBW"}, {0, 1, "GRWB"},  {0, 0, "BWRG"},  {1, -1, "GWRB"}, {1, 1, "WGBR"},
      {1, 0, "RBGW"},  {2, -1, "WBGR"}, {3, -1, "BRWG"}, {3, 0, "WGBR"},
  };
  auto colour_at = [](const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * image.channels()];
    // AVIF is lossy here, so channels are compared with the middle value. White has to be tested
    // first, as it is also high in red and in green; blue is what remains.
    return p[0] > 128 && p[1] > 128 ? 'W' : p[0] > 128 ? 'R' : p[1] > 128 ? 'G' : 'B';
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    auto image = decode_image(folder.write("quadrants.avif", quadrant_avif(c.turns, c.mirror)));
    ASSERT_TRUE(image) << image.error();
    const bool quarter = c.turns % 2 == 1;
    ASSERT_EQ(std::pair(image->width, image->height), quarter ? std::pair(32u, 64u) : std::pair(64u, 32u));
    // Samples lie a few pixels inside the corners, well within each quadrant.
    const std::uint32_t right = image->width - 4, bottom = image->height - 4;
    const std::string corners = {colour_at(*image, 4, 4), colour_at(*image, right, 4), colour_at(*image, 4, bottom),
                                 colour_at(*image, right, bottom)};
    EXPECT_EQ(corners, c.corners) << "turns " << c.turns << ", mirror " << c.mirror;
  }
}

TEST(AvifInputTest, BrokenFilesFailWithLibavifText) {
  test::TempFolder folder;
  auto garbage =
      decode_image(folder.write("garbage.avif", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'v', 'i', 'f'}));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().rfind("AVIF decoding failed: ", 0), 0u) << garbage.error();
  auto avif = encode(gradient_rgba(37, 23), "avif");
  // The start of the file stays intact, so unlike the garbage above it is still recognisable as
  // AVIF but lacks its end. The encoded file has to be longer than 40 bytes.
  avif.resize(avif.size() - 40);
  EXPECT_FALSE(decode_image(folder.write("truncated.avif", avif)));
}

// Reads the written TIFF back through libtiff from a temporary file.
struct TiffFacts {
  // Fields stay 0 when the file can't be opened or a tag is absent, so the comparisons in the test
  // then fail.
  std::uint32_t width = 0, height = 0, rows_per_strip = 0;
  std::uint16_t samples = 0, bits = 0, compression = 0, photometric = 0;
  std::vector<std::uint8_t> rgba;
};

TiffFacts read_tiff(const std::vector<std::uint8_t>& bytes) {
  test::TempFolder folder;
  const auto path = folder.write("out.tiff", bytes);
  TiffFacts facts;
  TIFF* tiff = TIFFOpen(path.c_str(), "rc");  // "c": report the strips as written, unchopped
  EXPECT_TRUE(tiff);
  // EXPECT_TRUE doesn't stop the function, so a null handle has to be kept away from the calls
  // below.
  if (tiff) {
    // TIFFGetField takes variable arguments and can't check pointer types. Width, height and rows
    // per strip need 32-bit targets and the other tags read here 16-bit ones; a wrong size would
    // corrupt memory.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &facts.rows_per_strip);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bits);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &facts.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &facts.photometric);
    const tmsize_t row = TIFFScanlineSize(tiff);
    facts.rgba.resize(std::size_t(row) * facts.height);
    // Scanlines are stored raw, so the buffer is RGBA only if the file has four 8-bit samples per
    // pixel.
    for (std::uint32_t y = 0; y < facts.height; ++y) TIFFReadScanline(tiff, facts.rgba.data() + y * row, y);
    TIFFClose(tiff);
  }
  return facts;
}

// A row takes four bytes per pixel, and the count is 1,000,000 divided by that, rounded up. Width
// 37 gives 1,000,000 / 148 = 6756.8, so 6757. Rounding up also keeps at least one row when a
// single row exceeds the limit, as at width 300000.
TEST(TiffOutputTest, RowsPerStripIsAboutOneMegabyteRoundedUp) {
  struct Case {
    std::uint32_t width, rows;
  } cases[] = {{1, 250000}, {37, 6757}, {250, 1000}, {251, 997}, {4000, 63}, {250000, 1}, {300000, 1}};
  for (const auto& c : cases) EXPECT_EQ(tiff::rows_per_strip(c.width), c.rows) << c.width;
}

TEST(TiffOutputTest, UncompressedRgbaWithFourEightBitSamplesEvenFromOpaqueOr16BitInput) {
  DecodedImage deep = make_image(300, 1000, PixelLayout::Rgb, SampleType::U16);  // 3 strips of 834 rows
  // A sample has two bytes. Only the second, the high one on a little-endian machine, is varied,
  // since that byte carries what survives in 8-bit output.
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
  // 122 is the 14-byte file header plus the 108-byte version 4 info header. Four-byte pixels
  // already fill rows to a multiple of four, so no padding is added. The assertion also guards the
  // fixed offsets read below.
  ASSERT_EQ(bytes.size(), 122u + 37 * 23 * 4);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // By the BMP layout, offset 2 is the file size, 10 the start of the pixels, 14 the info header's
  // size, and 18 and 22 the sides. A positive height means bottom-up rows. The 3 at offset 30
  // selects bit masks, which follow from 54 as red, green, blue and alpha; the value at 70 spells
  // sRGB.
  struct Field {
    std::size_t offset;
    std::uint32_t value;
  } fields[] = {
      {2, 122 + 37 * 23 * 4}, {10, 122},        {14, 108},        {18, 37},         {22, 23},         {30, 3},
      {34, 37 * 23 * 4},      {54, 0x00FF0000}, {58, 0x0000FF00}, {62, 0x000000FF}, {66, 0xFF000000}, {70, 0x73524742},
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
  // The sides claim 40000 * 30000 * 4 = 4,800,000,000 bytes, more than a 32-bit size field can
  // hold, but the pixel vector is empty. The encoder therefore has to refuse from the sides alone,
  // before it reads a pixel.
  DecodedImage huge{40000, 30000, PixelLayout::Rgba, SampleType::U8, {}, {}};  // 4.8 GB of pixels: never allocated
  auto bytes = bmp::compress(huge);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("too large"), std::string::npos);
}

}  // namespace
}  // namespace quenbly::compressor
