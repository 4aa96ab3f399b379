/*
 * Checks that pictures come out the way they are meant to be viewed, whatever order their pixels
 * are stored in. It starts with the pixel turning alone, goes on to reading the orientation number
 * from Exif bytes, and ends with whole files passed through the decoder. A tiny picture whose
 * pixel values are their own positions serves as the reference, so a wrong turn shows up as a
 * wrong sequence. The file tests also hold the header-only size reader to the decoder's result,
 * since both have to swap width and height in the same cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/decode/orientation.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

// Stored 3 x 2 as  1 2 3 / 4 5 6; each orientation's display picture, row by row.
struct OrientationCase {
  int orientation;
  std::uint32_t width, height;
  std::vector<std::uint8_t> display;
};
// Orientations 5 to 8 swap the sides, so 3 x 2 becomes 2 x 3. Orientation 6 is a clockwise quarter
// turn: the left column, read upwards as 4 1, becomes the top row, followed by 5 2 and 6 3.
const std::vector<OrientationCase> kCases = {
    {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
    {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
    {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
};

DecodedImage stored_grey() {
  auto image = make_image(3, 2, PixelLayout::Grey);
  image.pixels = {1, 2, 3, 4, 5, 6};
  return image;
}

TEST(OrientForDisplayTest, EveryOrientationTurnsTheStoredPixels) {
  for (const auto& c : kCases) {
    const auto out = orient_for_display(stored_grey(), c.orientation);
    EXPECT_EQ(out.width, c.width) << c.orientation;
    EXPECT_EQ(out.height, c.height) << c.orientation;
    EXPECT_EQ(out.pixels, c.display) << c.orientation;
  }
}

// Wide pixels move whole: 16-bit RGBA has 8 bytes per pixel.
TEST(OrientForDisplayTest, MovesWholePixelsOfEveryLayout) {
  const auto stored = test::numbered_image(3, 2, PixelLayout::Rgba, SampleType::U16);
  for (const auto& c : kCases) {
    const auto out = orient_for_display(stored, c.orientation);
    // The byte ranges compared below are only valid when both rasters have the same size, so a
    // mismatch has to stop the test here.
    ASSERT_EQ(out.pixels.size(), stored.pixels.size());
    for (std::size_t i = 0; i < c.display.size(); ++i) {
      // The display table counts pixels from 1. For orientation 2 the first entry is 3, so output
      // bytes 0 to 7 have to equal stored bytes 16 to 23.
      const std::size_t from = (c.display[i] - 1) * 8u;
      EXPECT_TRUE(std::equal(out.pixels.begin() + i * 8, out.pixels.begin() + i * 8 + 8, stored.pixels.begin() + from))
          << "orientation " << c.orientation << " pixel " << i;
    }
  }
}

// Orientations 2 to 4 are turned in place, 5 to 8 into a new raster; on odd sizes (a middle row
// and column) each in-place one must equal two of the others: 2 = 5 then 6, 3 = 6 twice,
// 4 = 5 then 8.
TEST(OrientForDisplayTest, InPlaceMirrorsAgreeWithTheTurns) {
  const auto stored = test::numbered_image(5, 3, PixelLayout::Rgb);
  const auto twice = [&](int first, int second) {
    return orient_for_display(orient_for_display(stored, first), second);
  };
  for (const auto& [orientation, first, second] : {std::tuple{2, 5, 6}, std::tuple{3, 6, 6}, std::tuple{4, 5, 8}}) {
    const auto once = orient_for_display(stored, orientation);
    const auto expected = twice(first, second);
    EXPECT_EQ(once.width, 5u) << orientation;
    EXPECT_EQ(once.pixels, expected.pixels) << orientation;
  }
}

// The number is found whether the bytes start with the six-byte "Exif" marker used in JPEG
// segments or directly with the TIFF structure. Empty, unreadable or out-of-range input gives 1,
// which means that the pixels are shown as stored.
TEST(ExifOrientationTest, ReadsIfd0WithOrWithoutTheApp1Prefix) {
  const auto bare = test::exif_with_orientation(6);
  EXPECT_EQ(exif_orientation(bare), 6);
  std::vector<std::uint8_t> prefixed(6 + bare.size());
  // The marker ends in two zero bytes, so it is copied by length; a string copy would stop at the
  // first of them.
  std::memcpy(prefixed.data(), "Exif\0\0", 6);
  std::copy(bare.begin(), bare.end(), prefixed.begin() + 6);
  EXPECT_EQ(exif_orientation(prefixed), 6);
  EXPECT_EQ(exif_orientation(test::exif_with_orientation(9)), 1);  // out of range
  EXPECT_EQ(exif_orientation({}), 1);
  const std::vector<std::uint8_t> garbage(40, 0xAB);
  EXPECT_EQ(exif_orientation(garbage), 1);
}

// Every container's orientation source turns the decoded pixels, and the header-only reader
// reports the same display size.
TEST(DecodeOrientationTest, EveryContainerAppliesItsOrientation) {
  test::TempFolder folder;
  const auto stored = stored_grey();
  for (const auto& c : kCases) {
    // PNG and WebP carry the number in an Exif block, while the TIFF file has it in its own
    // orientation tag, so each source is read by a different route.
    const auto exif = test::exif_with_orientation(c.orientation);
    const std::string n = std::to_string(c.orientation);
    ASSERT_TRUE(test::write_tiff(folder.file(n + ".tif"), stored, {.orientation = std::uint16_t(c.orientation)}));
    const std::vector<std::filesystem::path> files = {
        folder.write(n + ".png", test::png_file(stored, exif)),
        folder.write(n + ".webp", test::webp_file(to_rgba8(stored), exif)),
        folder.file(n + ".tif"),
    };
    for (const auto& file : files) {
      auto image = decode_image(file);
      ASSERT_TRUE(image) << file << ": " << image.error();
      // Converting to RGB gives three bytes per pixel whichever layout the decoder returned. The
      // picture is grey, so one channel of each pixel is enough to compare.
      const auto grey = to_rgb8(*image);
      std::vector<std::uint8_t> reds;
      for (std::size_t i = 0; i < grey.pixels.size(); i += 3) reds.push_back(grey.pixels[i]);
      EXPECT_EQ(reds, c.display) << file;
      auto header = read_image_dimensions(file);
      ASSERT_TRUE(header) << file;
      EXPECT_EQ(*header, (ImageDimensions{c.width, c.height})) << file;
    }
  }
}

// The sample photos carry each orientation tag with the pixels stored accordingly: all must
// come out looking like the one stored upright.
TEST(DecodeOrientationTest, SamplePhotosAllComeOutUpright) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  for (const char* kind : {"Landscape", "Portrait"}) {
    const auto folder = corpus / "exif-orientation";
    auto upright = decode_image(folder / (std::string(kind) + "_1.jpg"));
    ASSERT_TRUE(upright) << upright.error();
    // The loop includes 0, which lies outside the 1 to 8 that Exif defines; that file too has to
    // match the upright one.
    for (int orientation = 0; orientation <= 8; ++orientation) {
      const auto file = folder / (std::string(kind) + "_" + std::to_string(orientation) + ".jpg");
      auto image = decode_image(file);
      ASSERT_TRUE(image) << file << ": " << image.error();
      // JPEG is lossy and the files hold their pixels in different orders, so equal pictures still
      // differ slightly and a small mean difference is allowed.
      EXPECT_LT(test::mean_difference(*image, *upright), 5.0) << file;
      auto header = read_image_dimensions(file);
      ASSERT_TRUE(header);
      EXPECT_EQ(*header, (ImageDimensions{image->width, image->height})) << file;
    }
  }
}

}  // namespace
}  // namespace quenbly::compressor
