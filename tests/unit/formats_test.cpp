#include <gtest/gtest.h>

#include "compressor/formats.hpp"

namespace quenbly::compressor {
namespace {

TEST(DetectFormatTest, MatchesHowTheLowerCasedPathEnds) {
  struct Case {
    const char* path;
    std::optional<std::string> format;
  } cases[] = {
      {"/photos/IMG_1.JPEG", "jpg"}, {"scan.TIF", "tiff"},       {"a.tiff", "tiff"},
      {"x.Png", "png"},              {"y.webp", "webp"},         {"z.AVIF", "avif"},
      {"b.bmp", "bmp"},              {".png", "png"},            {"anim.gif", std::nullopt},
      {"archive.png.zip", std::nullopt}, {"noextension", std::nullopt}, {"ab", std::nullopt},
      {"ФОТО.JPG", "jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_format(c.path), c.format) << c.path;
}

TEST(OutputExtensionTest, MapsAliasesAndKeepsUnknownNames) {
  struct Case {
    const char *input, *output, *extension;
  } cases[] = {
      {"png", "original", "png"}, {"jpg", "jpeg", "jpg"}, {"png", "tif", "tiff"},
      {"tiff", "original", "tiff"}, {"png", "WEBP", "WEBP"}, {"jpg", "webp", "webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_extension(c.input, c.output), c.extension) << c.output;
}

TEST(CompressWithContextTest, RefusesUnknownFormatsByName) {
  DecodedImage image = make_image(2, 2, PixelLayout::Rgb);
  for (const char* format : {"gif", "WEBP"}) {
    auto bytes = compress_with_context(image, "png", CompressSettings{format, 75}, false);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), std::string("Unsupported format: ") + format);
  }
  auto jpg = compress_with_context(image, "jpg", CompressSettings{"original", 75}, false);
  auto jpeg = compress_with_context(image, "png", CompressSettings{"jpeg", 75}, false);
  ASSERT_TRUE(jpg && jpeg);
  EXPECT_EQ(*jpg, *jpeg);
}

}  // namespace
}  // namespace quenbly::compressor
