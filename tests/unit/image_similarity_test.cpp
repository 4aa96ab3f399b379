/*
 * Tests structural_similarity from several sides: a value worked out by hand, its fall as JPEG
 * quality drops, its handling of transparency, and the inputs it refuses. The images are built in
 * memory by two helpers, one placing exact grey values and one making a repeatable picture with
 * texture. Only the compression test goes through the JPEG encoder and decoder.
 */
#include <gtest/gtest.h>

#include <random>

#include "compressor/decode/format_readers.hpp"
#include "compressor/encode/jpeg.hpp"
#include "jobs/image_similarity.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;
using compressor::PixelLayout;

DecodedImage grey_rgb(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> values) {
  DecodedImage image = compressor::make_image(width, height, PixelLayout::Rgb);
  // Each value fills all three channels of one pixel. Pixels beyond the list stay as make_image
  // left them, so an empty list serves where only the size matters.
  for (std::size_t i = 0; i < values.size(); ++i)
    for (int c = 0; c < 3; ++c) image.pixels[i * 3 + c] = values[i];
  return image;
}

// Smooth shapes with some texture, like a photo's: what lossy codecs are made for.
DecodedImage photo_like(std::uint32_t width, std::uint32_t height) {
  DecodedImage image = compressor::make_image(width, height, PixelLayout::Rgb);
  // The fixed seed gives the same picture on every run.
  std::mt19937 random(7);
  // The sum is at most 199 + 39 = 238, so it fits a byte without wrapping.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        image.pixels[(y * width + x) * 3 + c] =
            static_cast<std::uint8_t>((x * 3 + y * 2 + c * 50) % 200 + random() % 40);
  return image;
}

TEST(ImageSimilarity, MatchesTheFormulaOnAWindowWorkedByHand) {
  // One window of two pixels, swapped: means 127.5, variances 127.5², covariance -127.5², so
  // SSIM = (C2 - 2 x 127.5²) / (C2 + 2 x 127.5²) with C2 = (0.03 x 255)².
  const double c2 = 0.03 * 255 * 0.03 * 255, v = 2 * 127.5 * 127.5;
  auto ssim = structural_similarity(grey_rgb(2, 1, {0, 255}), grey_rgb(2, 1, {255, 0}));
  ASSERT_TRUE(ssim) << ssim.error();
  // Equal means make the brightness factor 1, leaving about -0.9964 as the expected value.
  EXPECT_NEAR(*ssim, (c2 - v) / (c2 + v), 1e-12);
}

TEST(ImageSimilarity, IsOneForTheSamePixelsAndFallsWithHarderCompression) {
  const DecodedImage source = photo_like(96, 64);
  EXPECT_DOUBLE_EQ(*structural_similarity(source, source), 1.0);
  // Starting at 1.0 means even quality 95 must lose something; each later quality must then score
  // below the one before.
  double previous = 1.0;
  for (const std::uint8_t quality : {95, 60, 10}) {
    auto decoded = compressor::decode_jpeg(*compressor::jpeg::compress(source, quality));
    ASSERT_TRUE(decoded);
    const double ssim = *structural_similarity(source, *decoded);
    EXPECT_LT(ssim, previous) << "quality " << int(quality);
    EXPECT_GT(ssim, 0.0) << "quality " << int(quality);
    previous = ssim;
  }
}

TEST(ImageSimilarity, SeesTransparentPixelsOverGrey) {
  DecodedImage a = compressor::make_image(16, 16, PixelLayout::Rgba), b = a;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    a.pixels[i] = 255;      // red, fully transparent
    b.pixels[i + 2] = 255;  // blue, fully transparent
  }
  EXPECT_DOUBLE_EQ(*structural_similarity(a, b), 1.0);
  // Index 3 is the first pixel's alpha; its blue was set in the loop, so one visible pixel out of
  // 256 has to lower the result.
  b.pixels[3] = 255;  // one opaque blue pixel
  EXPECT_LT(*structural_similarity(a, b), 1.0);
}

TEST(ImageSimilarity, RefusesImagesOfDifferentSizesOrLayouts) {
  EXPECT_EQ(structural_similarity(grey_rgb(8, 8, {}), grey_rgb(8, 9, {})).error(),
            "The images to compare differ in size");
  // The sizes match here, so the layout alone causes the refusal.
  EXPECT_FALSE(structural_similarity(compressor::make_image(8, 8, PixelLayout::Grey), grey_rgb(8, 8, {})));
}

}  // namespace
}  // namespace quenbly::jobs
