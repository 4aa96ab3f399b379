#include <gtest/gtest.h>
#include <tiffio.h>

#include "compressor/decode/decode.hpp"
#include "compressor/encode/jpeg.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

// mozjpeg is linked into this binary privately; libtiff must still find the system libjpeg
// for its JPEG codec. Were mozjpeg's symbols exported, libtiff would bind to them and write
// and read JPEG-in-TIFF with the wrong library.
TEST(LinkageTest, MozjpegAndLibtiffsJpegCodecWorkInOneProcess) {
  const auto picture = test::numbered_image(64, 48, PixelLayout::Rgb);
  auto jpeg = jpeg::compress(picture, 90);
  ASSERT_TRUE(jpeg) << jpeg.error();

  test::TempFolder folder;
  const auto tiff = folder.file("jpeg-in.tif");
  ASSERT_TRUE(test::write_tiff(tiff, picture, {.compression = COMPRESSION_JPEG}));
  auto from_tiff = decode_image(tiff);
  ASSERT_TRUE(from_tiff) << from_tiff.error();
  auto from_jpeg = decode_image(folder.write("mozjpeg.jpg", *jpeg));
  ASSERT_TRUE(from_jpeg) << from_jpeg.error();
  // Both lossy copies stay close to the picture (the numbered pattern is noisy, hence 20).
  EXPECT_LT(test::mean_difference(*from_tiff, picture), 20.0);
  EXPECT_LT(test::mean_difference(*from_jpeg, picture), 20.0);
}

}  // namespace
}  // namespace quenbly::compressor
