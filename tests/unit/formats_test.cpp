#include <gtest/gtest.h>

#include "compressor/formats.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

TEST(DetectFormatTest, MatchesHowTheLowerCasedPathEnds) {
  struct Case {
    const char* path;
    std::optional<std::string> format;
  } cases[] = {
      {"/photos/IMG_1.JPEG", "jpg"},
      {"scan.TIF", "tiff"},
      {"a.tiff", "tiff"},
      {"x.Png", "png"},
      {"y.webp", "webp"},
      {"z.AVIF", "avif"},
      {"b.bmp", "bmp"},
      {".png", "png"},
      {"anim.gif", std::nullopt},
      {"archive.png.zip", std::nullopt},
      {"noextension", std::nullopt},
      {"ab", std::nullopt},
      {"ФОТО.JPG", "jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_format(c.path), c.format) << c.path;
}

TEST(OutputExtensionTest, MapsAliasesAndKeepsUnknownNames) {
  struct Case {
    const char *input, *output, *extension;
  } cases[] = {
      {"png", "original", "png"},   {"jpg", "jpeg", "jpg"},  {"png", "tif", "tiff"},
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

// An image given up to the JPEG, WebP and AVIF encoders is released before they finish; the file
// must be the one a kept image gives. 8-bit RGB also reaches libwebp and libavif without an RGBA
// copy: the same file as from its opaque RGBA form.
TEST(CompressWithContextTest, GivingUpTheImageChangesNoByte) {
  const DecodedImage rgb = test::numbered_image(700, 520, PixelLayout::Rgb);  // over 1 MB: JPEG releases pages
  const DecodedImage inputs[] = {rgb, to_rgba8(rgb), test::numbered_image(90, 70, PixelLayout::GreyAlpha)};
  for (const char* format : {"jpg", "webp", "avif"}) {
    const CompressSettings settings{format, 60};
    std::vector<std::vector<std::uint8_t>> files;
    for (const DecodedImage& image : inputs) {
      const auto kept = compress_with_context(image, "png", settings, false);
      DecodedImage copy = image;
      const auto given_up = compress_with_context(std::move(copy), "png", settings, false);
      ASSERT_TRUE(kept && given_up) << format;
      EXPECT_EQ(*kept, *given_up) << format << " layout " << int(image.layout);
      EXPECT_TRUE(copy.pixels.empty()) << format;
      files.push_back(*kept);
    }
    EXPECT_EQ(files[0], files[1]) << format << ": RGB and opaque RGBA";
  }
}

}  // namespace
}  // namespace quenbly::compressor
