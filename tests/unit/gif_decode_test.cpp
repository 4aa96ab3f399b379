#include <gtest/gtest.h>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "format_fixtures.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

using test::format_fixture;

// Against ImageMagick's first frame: palette colours are exact, and so is transparency.
TEST(GifDecodeTest, FirstFrameMatchesTheReferenceAndTheFramesAreCounted) {
  const struct {
    const char* file;
    PixelLayout layout;
    std::uint32_t frames;
  } cases[] = {
      {"animation.gif", PixelLayout::Rgba, 3},
      {"interlaced.gif", PixelLayout::Rgb, 1},
  };
  for (const auto& c : cases) {
    auto image = decode_image(format_fixture(c.file));
    ASSERT_TRUE(image) << c.file << ": " << image.error();
    auto reference = decode_image(format_fixture(std::string(c.file) + ".png"));
    ASSERT_TRUE(reference);
    EXPECT_EQ(test::max_rgba_difference(*image, *reference), 0) << c.file;
    EXPECT_EQ(image->layout, c.layout) << c.file;
    EXPECT_EQ(image->frames, c.frames) << c.file;
    EXPECT_EQ(read_image_dimensions(format_fixture(c.file)), (ImageDimensions{48, 32})) << c.file;
  }
}

// A file cut inside its first frame fails; cut after it, the first frame is still the picture
// and the count stops where the file does (without only its trailer, all three frames are there).
TEST(GifDecodeTest, TruncatedFiles) {
  const std::vector<std::uint8_t> whole = test::read_bytes(format_fixture("animation.gif"));
  test::TempFolder folder;
  const struct {
    std::size_t length;
    std::uint32_t frames;  // 0: the file fails
  } cases[] = {{5, 0}, {13, 0}, {60, 0}, {whole.size() - 40, 2}, {whole.size() - 1, 3}};
  for (const auto& c : cases) {
    const auto image = decode_image(folder.write("cut.gif", std::span(whole).first(c.length)));
    EXPECT_EQ(image.has_value(), c.frames > 0) << c.length;
    if (image) {
      EXPECT_EQ(image->frames, c.frames) << c.length;
    }
  }
}

// A logical screen beyond the decode limit is refused from the header, before its canvas exists.
TEST(GifDecodeTest, AScreenOverTheLimitIsRefused) {
  std::vector<std::uint8_t> bytes = test::read_bytes(format_fixture("interlaced.gif"));
  bytes[6] = bytes[8] = 0xFF;  // 65535-odd pixels a side
  bytes[7] = bytes[9] = 0xFF;
  test::TempFolder folder;
  const auto image = decode_image(folder.write("wide.gif", bytes));
  ASSERT_FALSE(image);
  EXPECT_NE(image.error().find("decode limit"), std::string::npos) << image.error();
}

}  // namespace
}  // namespace quenbly::compressor
