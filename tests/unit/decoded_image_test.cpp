// Conversions to the fixed 8-bit layouts: every decoder layout and sample type of the same two
// pixels gives the same RGB and RGBA bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {
namespace {

// Two pixels, as 8-bit channel values in the layout's order.
DecodedImage two_pixels(PixelLayout layout, SampleType sample, const std::vector<std::uint8_t>& values) {
  // The values count samples, not pixels: a two-pixel RGBA image needs eight of them, and the byte
  // offset grows by the sample size.
  DecodedImage image = make_image(2, 1, layout, sample);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint8_t* at = image.pixels.data() + i * image.bytes_per_sample();
    if (sample == SampleType::U8) *at = values[i];
    if (sample == SampleType::U16) {
      // 257 repeats the byte, so 200 (0xC8) becomes 51400 (0xC8C8) and 255 becomes 65535. The full
      // range is kept and the reduction to 8 bits can return the exact value.
      const std::uint16_t wide = static_cast<std::uint16_t>(values[i] * 257);
      // The pixel buffer is an array of bytes, so wider samples are copied in rather than written
      // through a cast pointer.
      std::memcpy(at, &wide, sizeof wide);
    }
    if (sample == SampleType::F32) {
      // 1.0 stands for 255, so 200 is stored as about 0.784 and must round back to 200.
      const float real = values[i] / 255.0f;
      std::memcpy(at, &real, sizeof real);
    }
  }
  return image;
}

TEST(DecodedImage, EveryLayoutAndSampleTypeConvertsToTheSameEightBitPixels) {
  struct Case {
    PixelLayout layout;
    std::vector<std::uint8_t> values;
    // RGB drops alpha without blending: grey 10 with alpha 0 still gives 10, 10, 10. In RGBA,
    // layouts without alpha get 255.
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {PixelLayout::Grey, {0, 200}, {0, 0, 0, 200, 200, 200}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {PixelLayout::GreyAlpha, {10, 0, 200, 128}, {10, 10, 10, 200, 200, 200}, {10, 10, 10, 0, 200, 200, 200, 128}},
      {PixelLayout::Rgb, {1, 2, 3, 250, 251, 252}, {1, 2, 3, 250, 251, 252}, {1, 2, 3, 255, 250, 251, 252, 255}},
      {PixelLayout::Rgba, {1, 2, 3, 0, 250, 251, 252, 77}, {1, 2, 3, 250, 251, 252}, {1, 2, 3, 0, 250, 251, 252, 77}},
  };
  for (const Case& c : cases) {
    for (const SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      // Names the failing combination, since the checks below run twelve times.
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(c.layout) << ", sample type "
                                      << static_cast<int>(sample));
      const DecodedImage image = two_pixels(c.layout, sample, c.values);
      const DecodedImage rgb = to_rgb8(image);
      const DecodedImage rgba = to_rgba8(image);
      EXPECT_EQ(rgb.layout, PixelLayout::Rgb);
      EXPECT_EQ(rgba.layout, PixelLayout::Rgba);
      EXPECT_EQ(rgb.pixels, c.rgb);
      EXPECT_EQ(rgba.pixels, c.rgba);
    }
  }
}

}  // namespace
}  // namespace quenbly::compressor
