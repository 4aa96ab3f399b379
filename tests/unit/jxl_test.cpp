/*
 * Checks the JPEG XL code in three directions: decoding fixture files, encoding pixels, and
 * repacking a finished JPEG. Encoded results go to a temporary folder and come back through the
 * same decoding path as fixture files, so a fault on either side shows as a difference in layout,
 * sample type or pixels. The JPEG test instead drives libjxl's decoder directly, because it
 * compares the restored file bytes and not the picture.
 */
#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/encode/jxl.hpp"
#include "format_fixtures.hpp"
#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace quenbly::compressor {
namespace {

using test::decoded;
using test::format_fixture;
using test::max_rgba_difference;

// Against djxl (the same libjxl): within one level; the lossless 16-bit ramp to the sample
// (against a 16-bit TIFF of its source: our PNG reader gives 8 bits).
TEST(JxlDecodeTest, MatchesTheReferenceDecode) {
  const test::ReferenceCase cases[] = {
      {"quadrants.jxl", PixelLayout::Rgb, SampleType::U8},
      {"alpha.jxl", PixelLayout::Rgba, SampleType::U8},
      {"ramp16.jxl", PixelLayout::Rgb, SampleType::U16},
  };
  for (const auto& c : cases) test::expect_matches_reference(c);
  const DecodedImage source = decoded(format_fixture("ramp16.tif"));
  // Fixes the sample type first, so that the exact comparison below covers full 16-bit samples and
  // not two pictures both cut to 8 bits.
  ASSERT_EQ(source.sample, SampleType::U16);
  EXPECT_EQ(decoded(format_fixture("ramp16.jxl")).pixels, source.pixels);
}

TEST(JxlEncodeTest, QualityMapsToCjxlsDistance) {
  const struct {
    std::uint8_t quality;
    float distance;
  } cases[] = {{100, 0.0f}, {99, 0.19f}, {90, 1.0f}, {75, 2.35f}, {30, 6.4f}, {1, 38.92f}};
  for (const auto& c : cases) EXPECT_NEAR(jxl::quality_to_distance(c.quality), c.distance, 0.01f) << int(c.quality);
  // Compares neighbours from 1 and 2 up to 99 and 100: a higher quality must give a strictly
  // smaller distance, also where the formula changes.
  for (int q = 1; q < 100; ++q)
    EXPECT_GT(jxl::quality_to_distance(static_cast<std::uint8_t>(q)),
              jxl::quality_to_distance(static_cast<std::uint8_t>(q + 1)));
}

// A smooth picture, which lossy coding keeps close, in any layout (alpha varies too).
DecodedImage smooth_image(PixelLayout layout, SampleType sample) {
  DecodedImage image = make_image(64, 40, layout, sample);
  const std::size_t channels = image.channels();
  for (std::size_t y = 0; y < image.height; ++y)
    for (std::size_t x = 0; x < image.width; ++x)
      for (std::size_t c = 0; c < channels; ++c) {
        // The largest level is at x 63, y 39, channel 3: 20 + 63 + 78 + 60 = 221, which fits 8
        // bits. Times 257 it is 56797, which fits 16. A larger picture or steeper slope could wrap
        // round and put a hard edge into the smooth picture.
        const std::size_t level = 20 + x + 2 * y + 20 * c, at = (y * image.width + x) * channels + c;
        if (sample == SampleType::U16)
          reinterpret_cast<std::uint16_t*>(image.pixels.data())[at] = static_cast<std::uint16_t>(level * 257);
        else
          image.pixels[at] = static_cast<std::uint8_t>(level);
      }
  return image;
}

// Each layout round-trips: lossy close to the source with alpha kept, quality 100 exactly.
TEST(JxlEncodeTest, EncodesEveryLayoutAndKeepsAlpha) {
  test::TempFolder folder;
  const struct {
    PixelLayout layout;
    SampleType sample;
  } cases[] = {{PixelLayout::Rgb, SampleType::U8},
               {PixelLayout::Rgba, SampleType::U8},
               {PixelLayout::Grey, SampleType::U8},
               {PixelLayout::GreyAlpha, SampleType::U8},
               {PixelLayout::Rgba, SampleType::U16}};
  for (const auto& c : cases) {
    const std::string name = "layout" + std::to_string(int(c.layout)) + "-" + std::to_string(int(c.sample));
    const DecodedImage noisy = test::numbered_image(64, 40, c.layout, c.sample);
    auto lossless = jxl::compress(noisy, 100);
    ASSERT_TRUE(lossless) << name << ": " << lossless.error();
    const DecodedImage back = decoded(folder.write(name + ".jxl", *lossless));
    EXPECT_EQ(back.layout, c.layout) << name;
    EXPECT_EQ(back.sample, c.sample) << name;
    EXPECT_EQ(back.pixels, noisy.pixels) << name;

    const DecodedImage smooth = smooth_image(c.layout, c.sample);
    auto lossy = jxl::compress(smooth, 90);
    ASSERT_TRUE(lossy) << name << ": " << lossy.error();
    const DecodedImage near = decoded(folder.write(name + "-lossy.jxl", *lossy));
    EXPECT_EQ(near.layout, c.layout) << name;
    EXPECT_LE(max_rgba_difference(near, smooth), 6) << name;
  }
}

// What djxl does to give the JPEG back: the reconstruction box, written out by the decoder.
std::vector<std::uint8_t> reconstructed_jpeg(const std::vector<std::uint8_t>& jxl_file) {
  // The smart pointer destroys the decoder on each of the returns below.
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_JPEG_RECONSTRUCTION | JXL_DEC_FULL_IMAGE);
  // The decoder reads from this memory without taking a copy, so jxl_file has to stay unchanged
  // until the loop ends.
  JxlDecoderSetInput(decoder.get(), jxl_file.data(), jxl_file.size());
  JxlDecoderCloseInput(decoder.get());
  // One mebibyte is the limit for the restored JPEG. If it needs more, the decoder asks for more
  // output, which lands in the last branch and gives an empty result.
  std::vector<std::uint8_t> jpeg(1 << 20);
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_JPEG_RECONSTRUCTION) {
      JxlDecoderSetJPEGBuffer(decoder.get(), jpeg.data(), jpeg.size());
    } else if (status == JXL_DEC_FULL_IMAGE || status == JXL_DEC_SUCCESS) {
      // Releasing returns the number of bytes left unused at the end of the buffer, so the size
      // minus that is what was written. The vector may be resized only here, as the decoder holds
      // a pointer into it until then.
      jpeg.resize(jpeg.size() - JxlDecoderReleaseJPEGBuffer(decoder.get()));
      return jpeg;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      return {};  // no reconstruction data: only pixels would come back
    } else {
      return {};
    }
  }
}

TEST(JxlEncodeTest, AJpegIsRecompressedWithoutLoss) {
  const std::vector<std::uint8_t> jpeg = quenbly::testing::make_jpeg(320, 200, 85, true, 7);
  auto recompressed = jxl::recompress_jpeg(jpeg);
  ASSERT_TRUE(recompressed) << recompressed.error();
  EXPECT_LT(recompressed->size(), jpeg.size());
  // Compares file bytes, not pixels: headers and entropy coding must come back as well. An empty
  // result from a failed reconstruction fails here too.
  EXPECT_EQ(reconstructed_jpeg(*recompressed), jpeg);

  auto not_jpeg = jxl::recompress_jpeg(test::png_file(test::numbered_image(8, 8, PixelLayout::Rgb)));
  EXPECT_FALSE(not_jpeg);
}

}  // namespace
}  // namespace quenbly::compressor
