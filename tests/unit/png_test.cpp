/*
 * Checks which route the PNG encoder takes, and what each leaves in the file: palette quantisation
 * or lossless truecolour, with or without the optimiser afterwards. A drawing of at most eight
 * colours lets the quantiser succeed, and noise makes it miss its minimum. Expected files are
 * mostly built by calling the lower-level functions on the RGBA8 form of the same image, so equal
 * bytes show the route taken. This relies on encoding the same input twice giving the same bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "compressor/encode/png.hpp"
#include "compressor/formats.hpp"
#include "compressor/png_optimizer/optimizer.hpp"
#include "libpng_rgba.hpp"

namespace quenbly::compressor::png {
namespace {

using testing::colour_type_of;
using testing::decode_rgba16;
using testing::find_chunk;

// Colour types as the PNG header stores them. They are sums of flags, 1 for palette, 2 for colour
// and 4 for alpha, so 3 is 1 + 2 and 6 is 2 + 4.
constexpr int indexed = 3, truecolour = 2, truecolour_alpha = 6;

// Soft shapes with few colours: the quantiser meets any quality on it.
DecodedImage flat_drawing(std::uint32_t width = 96, std::uint32_t height = 64) {
  DecodedImage image = make_image(width, height, PixelLayout::Rgba);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
      // The casts come before the subtraction because x and y are unsigned: at x = 10 the result
      // must be -20, not a wrapped huge number.
      const int dx = int(x) - 30, dy = int(y) - 30;
      const bool disc = dx * dx + dy * dy < 400;
      p[0] = disc ? 200 : 20;
      p[1] = static_cast<std::uint8_t>(x < 48 ? 60 : 180);
      p[2] = static_cast<std::uint8_t>(y < 32 ? 90 : 30);
      p[3] = 255;
    }
  return image;
}

// Every pixel independent: no 256-colour palette comes near the minimum quality of 35.
DecodedImage noise(std::uint32_t width = 128, std::uint32_t height = 128) {
  DecodedImage image = make_image(width, height, PixelLayout::Rgb);
  std::uint32_t state = 12345;
  for (auto& v : image.pixels) {
    // Unsigned overflow wraps, which is the modulus of this generator. The top byte is taken
    // because the low bits of such a sequence repeat after few steps. The fixed seed gives the
    // same image on each run.
    state = state * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

std::vector<std::uint8_t> bytes_of(const PngBytes& png) {
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. On
  // failure the test is already marked failed and goes on with an empty vector.
  EXPECT_TRUE(png) << (png ? "" : png.error());
  return png ? *png : std::vector<std::uint8_t>{};
}

TEST(PngCompressTest, QualityAndResizedChooseThePath) {
  const DecodedImage image = flat_drawing();
  const DecodedImage rgba = to_rgba8(image);
  const auto lossless_raw = bytes_of(lossless_only(rgba.pixels, rgba.width, rgba.height, true));
  const auto indexed_raw = bytes_of(quantize_then_optimize(rgba.pixels, rgba.width, rgba.height, 69, true));

  // Below 70 both entries quantise and skip the optimiser: the indexed PNG keeps one tRNS byte
  // per palette entry.
  for (const bool resized : {false, true}) {
    const auto png = bytes_of(resized ? compress_resized(image, 69) : compress(image, 69));
    EXPECT_EQ(colour_type_of(png), indexed);
    EXPECT_EQ(png, indexed_raw) << "resized " << resized;
    EXPECT_EQ(find_chunk(png, "tRNS")->size(), find_chunk(png, "PLTE")->size() / 3);
  }

  // 70 unresized: lossless, optimised at preset 1 (so the opaque alpha channel is gone).
  const auto lossless = bytes_of(compress(image, 70));
  EXPECT_EQ(lossless, bytes_of(optimize(lossless_raw, 1)));
  EXPECT_EQ(colour_type_of(lossless_raw), truecolour_alpha);
  EXPECT_NE(colour_type_of(lossless), truecolour_alpha);

  // 70 and 80 resized: quantised, then optimised at preset 2 (the all-opaque tRNS is dropped).
  for (const std::uint8_t quality : {70, 80}) {
    const auto png = bytes_of(compress_resized(image, quality));
    EXPECT_EQ(colour_type_of(png), indexed) << int(quality);
    EXPECT_FALSE(find_chunk(png, "tRNS")) << int(quality);
    // A second run at preset 2 that changes nothing is the evidence that the first one took place.
    EXPECT_EQ(bytes_of(optimize(png, 2)), png) << "already optimised at preset 2";
    EXPECT_EQ(bytes_of(compress(image, quality)), bytes_of(lossless_only(rgba.pixels, rgba.width, rgba.height, false)));
  }
}

// Quality 80 is chosen because the two routes differ there: unresized is lossless, resized is
// indexed. At 69 both give the same bytes, and a swapped flag would go unnoticed.
TEST(PngCompressTest, DispatchFollowsTheResizedFlag) {
  const DecodedImage image = flat_drawing();
  for (const bool resized : {false, true}) {
    const auto dispatched = compress_with_context(image, "png", CompressSettings{"original", 80}, resized);
    ASSERT_TRUE(dispatched);
    EXPECT_EQ(*dispatched, bytes_of(resized ? compress_resized(image, 80) : compress(image, 80)));
  }
}

TEST(PngCompressTest, PhotoBelowTheMinimumQualityFallsBackToUnoptimisedTruecolour) {
  const DecodedImage image = noise();
  const DecodedImage rgba = to_rgba8(image);
  const auto png = bytes_of(compress(image, 65));
  EXPECT_EQ(colour_type_of(png), truecolour_alpha);
  EXPECT_EQ(png, bytes_of(lossless_only(rgba.pixels, rgba.width, rgba.height, true)));
  // Quality 1 asks for a minimum of 0, which every palette meets.
  EXPECT_EQ(colour_type_of(bytes_of(compress(image, 1))), indexed);
}

TEST(PngCompressTest, OpaqueQuantisedImageStillCarriesTransparencyOfAllEntries) {
  const auto png = bytes_of(compress(flat_drawing(), 50));
  ASSERT_EQ(colour_type_of(png), indexed);
  const auto trns = find_chunk(png, "tRNS");
  ASSERT_TRUE(trns);
  EXPECT_EQ(trns->size(), find_chunk(png, "PLTE")->size() / 3);
  EXPECT_TRUE(std::all_of(trns->begin(), trns->end(), [](std::uint8_t a) { return a == 255; }));
}

TEST(PngCompressTest, QualityAbove183IsOutOfTheQuantisersRange) {
  // At 16 x 16 this is one flat colour: the corner nearest the disc, (15, 15), is at 225 + 225 =
  // 450, outside the limit of 400, and both colour splits lie further out.
  const DecodedImage image = flat_drawing(16, 16);
  EXPECT_TRUE(compress_resized(image, 183));  // minimum 100
  for (const std::uint8_t quality : {184, 255}) {
    // The resized entry is used because it still quantises at high quality, where the unresized
    // one goes lossless.
    const auto png = compress_resized(image, quality);
    ASSERT_FALSE(png) << int(quality);
    EXPECT_EQ(png.error(), "VALUE_OUT_OF_RANGE");
  }
}

TEST(PngCompressTest, LosslessPathKeepsEveryPixelOfEveryLayout) {
  struct Case {
    PixelLayout layout;
    SampleType sample;
  } cases[] = {{PixelLayout::Rgba, SampleType::U8},
               {PixelLayout::Grey, SampleType::U16},
               {PixelLayout::GreyAlpha, SampleType::U8},
               {PixelLayout::Rgb, SampleType::F32}};
  for (const Case& c : cases) {
    DecodedImage image = make_image(33, 21, c.layout, c.sample);
    // The cast keeps the low byte, and i / 97 shifts the pattern as it goes on: i = 97 gives 679 +
    // 1 = 680, stored as 168.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 97);
    if (c.sample == SampleType::F32) {
      auto* samples = reinterpret_cast<float*>(image.pixels.data());
      // Arbitrary bytes could form NaN or huge floats, so these samples are replaced by steps from
      // 0.00 to 1.00.
      for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) samples[i] = static_cast<float>(i % 101) / 100.0f;
    }
    const DecodedImage expected = to_rgba8(image);
    const auto decoded = decode_rgba16(bytes_of(compress(image, 100)));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->samples.size(), expected.pixels.size());
    // An 8-bit value widens to 16 bits by repeating its byte, which is a multiplication by 257:
    // 200 becomes 51400 and 255 becomes 65535. Lossless here means equal to the RGBA8 form, so
    // 16-bit and float input is compared after that reduction.
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
      ASSERT_EQ(decoded->samples[i], expected.pixels[i] * 257) << "layout " << int(c.layout) << " sample " << i;
  }
}

TEST(PngCompressTest, RefusesABufferOfTheWrongSize) {
  // 399 bytes, one short of the 400 that 10 x 10 RGBA needs.
  const std::vector<std::uint8_t> pixels(10 * 10 * 4 - 1);
  EXPECT_FALSE(lossless_only(pixels, 10, 10, false));
  EXPECT_FALSE(quantize_then_optimize(pixels, 10, 10, 50, true));
}

}  // namespace
}  // namespace quenbly::compressor::png
