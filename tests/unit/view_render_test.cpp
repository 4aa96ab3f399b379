/*
 * Checks render_region and reduction_for_scale on images built in memory, with no file or decoder
 * involved. A ViewRaster carries the whole image's size and its reduction beside the pixels, so
 * regions are given in whole-image coordinates even when the pixels are fewer. Unaveraged results
 * are compared with crop(), a plain byte copy, and averaged ones with values worked out by hand.
 */
#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "jobs/view_render.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;
using compressor::PixelLayout;

// Wraps the pixels as an unreduced raster, with reduction 1. The size is copied out first, so that
// it is not read from an image already moved away.
ViewRaster whole(DecodedImage pixels) {
  const std::uint32_t width = pixels.width, height = pixels.height;
  return ViewRaster{std::move(pixels), width, height, 1};
}

// Copies w x h pixels starting at (x, y). Nothing is clipped here, so the block must lie inside
// the image. With three bytes per pixel and x = 5, each row's copy starts 15 bytes into the source
// row.
DecodedImage crop(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  DecodedImage out = compressor::make_image(w, h, image.layout);
  for (std::uint32_t row = 0; row < h; ++row)
    for (std::size_t i = 0; i < out.row_bytes(); ++i)
      out.pixels[row * out.row_bytes() + i] =
          image.pixels[(y + row) * image.row_bytes() + x * image.bytes_per_pixel() + i];
  return out;
}

TEST(ViewRender, RegionsAtFullScaleAreTheDecodedPixelsExactly) {
  const ViewRaster raster = whole(test::numbered_image(37, 23, PixelLayout::Rgb));
  struct Case {
    const char* what;
    ViewRegion region;
    ViewRegion expected;
  };
  // In the clipped case 37 - 32 leaves 5 columns and 23 - 16 leaves 7 rows of the 512 asked for.
  for (const Case& c : {Case{"inside", {5, 3, 16, 8}, {5, 3, 16, 8}},
                        Case{"clipped at the right and bottom edges", {32, 16, 512, 512}, {32, 16, 5, 7}},
                        Case{"the whole image", {0, 0, 37, 23}, {0, 0, 37, 23}}}) {
    auto rendered = render_region(raster, c.region, 1.0);
    ASSERT_TRUE(rendered) << c.what << ": " << rendered.error();
    const DecodedImage expected = crop(raster.pixels, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    EXPECT_EQ(rendered->width, expected.width) << c.what;
    EXPECT_EQ(rendered->height, expected.height) << c.what;
    EXPECT_EQ(rendered->pixels, expected.pixels) << c.what;
  }
}

TEST(ViewRender, ShrinkingAveragesBoxesAndRoundsTheSize) {
  DecodedImage pixels = compressor::make_image(4, 2, PixelLayout::Rgb);
  // Two 2 x 2 boxes: one of 0 and 100, one of 10 and 21 (average 15.5 rounds to 16).
  const std::uint8_t values[2][4] = {{0, 100, 10, 21}, {100, 0, 21, 10}};
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) pixels.pixels[(y * 4 + x) * 3 + c] = values[y][x];
  auto half = render_region(whole(pixels), {0, 0, 4, 2}, 0.5);
  ASSERT_TRUE(half) << half.error();
  EXPECT_EQ(half->width, 2u);
  EXPECT_EQ(half->height, 1u);
  // Taking one pixel per box instead of the average would give 0 or 100 in the first box, not 50.
  EXPECT_EQ(half->pixels, (std::vector<std::uint8_t>{50, 50, 50, 16, 16, 16}));

  // A fit scale: 1000 x 3 at 0.333 is 333 x 1, never 0 pixels high.
  auto fit = render_region(whole(compressor::make_image(1000, 3, PixelLayout::Rgb)), {0, 0, 1000, 3}, 0.333);
  ASSERT_TRUE(fit) << fit.error();
  EXPECT_EQ(fit->width, 333u);
  // 3 x 0.333 is 0.999, which cutting off the fraction would turn into 0.
  EXPECT_EQ(fit->height, 1u);
}

TEST(ViewRender, ReducedRastersServeRegionsOfTheWholeImage) {
  // A 16 x 16 image decoded at 1/4 (4 x 4): the region (8, 4) 8 x 8 at 1/4 is raster pixels (2, 1) 2 x 2.
  ViewRaster reduced{test::numbered_image(4, 4, PixelLayout::Rgba), 16, 16, 4};
  // The scale equals the raster's own reduction, so nothing is left to average and the pixels must
  // come through unchanged.
  auto rendered = render_region(reduced, {8, 4, 8, 8}, 0.25);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ(rendered->pixels, crop(reduced.pixels, 2, 1, 2, 2).pixels);
}

TEST(ViewRender, RefusesScalesAndRegionsItCannotRender) {
  const ViewRaster raster = whole(compressor::make_image(8, 8, PixelLayout::Rgb));
  EXPECT_EQ(render_region(raster, {0, 0, 8, 8}, 0).error(), "The scale must be above 0 and at most 1");
  EXPECT_EQ(render_region(raster, {0, 0, 8, 8}, 2).error(), "The scale must be above 0 and at most 1");
  // Column 8 is the first one past an image 8 wide. A region that starts inside and reaches over
  // the edge is clipped instead of refused.
  EXPECT_EQ(render_region(raster, {8, 0, 4, 4}, 1).error(), "The region lies outside the image");
  EXPECT_EQ(render_region(raster, {0, 0, 0, 4}, 1).error(), "The region lies outside the image");
}

TEST(ViewRender, ReductionIsTheLargestPowerOfTwoTheScaleAllows) {
  // A reduction r fits while 1/r is not below the scale, so that the render never has to enlarge.
  // For 0.3, 1/2 fits and 1/4 does not, giving 2; for 0.01, 1/64 (about 0.016) fits and 1/128 does
  // not.
  for (const auto& [scale, reduction] : std::vector<std::pair<double, std::uint32_t>>{
           {1.0, 1}, {0.75, 1}, {0.5, 2}, {0.3, 2}, {0.25, 4}, {0.2, 4}, {0.1, 8}, {0.01, 64}})
    EXPECT_EQ(reduction_for_scale(scale), reduction) << scale;
}

}  // namespace
}  // namespace quenbly::jobs
