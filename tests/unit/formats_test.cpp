#include <gtest/gtest.h>

#include "compressor/format_registry.hpp"
#include "compressor/formats.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

using namespace std::string_view_literals;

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
      {"anim.gif", "gif"},
      {"IMG_0001.HEIC", "heic"},
      {"x.heif", "heic"},
      {"y.jxl", "jxl"},
      {"old.JFIF", "jpg"},
      {"notes.txt", std::nullopt},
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
      {"png", "original", "png"},   {"jpg", "jpeg", "jpg"},     {"png", "tif", "tiff"},
      {"tiff", "original", "tiff"}, {"png", "WEBP", "WEBP"},    {"jpg", "webp", "webp"},
      {"heic", "original", "jpg"},  {"gif", "original", "png"}, {"jpg", "jxl", "jxl"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_extension(c.input, c.output), c.extension) << c.output;
}

TEST(CompressWithContextTest, RefusesUnknownFormatsByName) {
  DecodedImage image = make_image(2, 2, PixelLayout::Rgb);
  for (const char* format : {"gif", "heic", "WEBP"}) {
    auto bytes = compress_with_context(image, "png", CompressSettings{format, 75}, false);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), std::string("Unsupported format: ") + format);
  }
  auto jpg = compress_with_context(image, "jpg", CompressSettings{"original", 75}, false);
  auto jpeg = compress_with_context(image, "png", CompressSettings{"jpeg", 75}, false);
  ASSERT_TRUE(jpg && jpeg);
  EXPECT_EQ(*jpg, *jpeg);
}

// Every format is known by its first bytes, whatever the name says; the name decides only when
// no signature matches.
TEST(FormatRegistryTest, ContentDecidesAndTheNameIsTheFallback) {
  using Bytes = std::vector<std::uint8_t>;
  // The brands hold zero bytes (the minor version), so they come as a string_view of known length.
  const auto ftyp = [](std::string_view brands) {
    Bytes box{0, 0, 0, static_cast<std::uint8_t>(8 + brands.size()), 'f', 't', 'y', 'p'};
    box.insert(box.end(), brands.begin(), brands.end());
    return box;
  };
  const struct {
    Bytes head;
    const char* path;
    std::optional<std::string> format;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, "photo.png", "jpg"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "shot.jpg", "png"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "download.png", "webp"},
      {{'I', 'I', '*', 0}, "scan.bmp", "tiff"},
      {{'B', 'M'}, "a.gif", "bmp"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "anim.webp", "gif"},
      {{0xFF, 0x0A}, "x.png", "jxl"},
      {{0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}, "x.jpg", "jxl"},
      {ftyp("avif\0\0\0\0mif1miaf"sv), "x.heic", "avif"},
      {ftyp("mif1\0\0\0\0mif1avifmiaf"sv), "x.heic", "avif"},  // AV1 named among the compatible brands
      {ftyp("heic\0\0\0\0mif1heic"sv), "IMG_1.avif", "heic"},
      {ftyp("mif1\0\0\0\0mif1heic"sv), "x.jpg", "heic"},
      {{'G', 'I', 'F'}, "short.png", "png"},  // too short to be a GIF: the name decides
      {{}, "empty.tif", "tiff"},
      {{'h', 'e', 'l', 'l', 'o'}, "notes.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    const ImageFormat* format = format_of_file(c.head, c.path);
    EXPECT_EQ(format ? std::optional<std::string>(format->name) : std::nullopt, c.format) << c.path;
  }
}

TEST(FormatRegistryTest, AliasesAndWrittenFormats) {
  EXPECT_EQ(canonical_output_format("tif"), "tiff");
  EXPECT_EQ(canonical_output_format("jpeg"), "jpg");
  EXPECT_EQ(canonical_output_format("original"), "original");
  EXPECT_EQ(canonical_output_format("TIF"), "TIF");  // refused later, by its own name
  EXPECT_TRUE(same_format("tif", "tiff"));
  EXPECT_TRUE(same_format("jpeg", "jpg"));
  EXPECT_FALSE(same_format("png", "PNG"));
  // Every format read but not written says what "original" writes instead, and that one is written.
  for (const ImageFormat& format : image_formats()) {
    if (format.encode) continue;
    const ImageFormat* written = format_named(format.written_as);
    ASSERT_TRUE(written && written->encode) << format.name;
  }
}

// The desktop entry offers to open, and the page and its picker accept, exactly what the
// registry reads; those lists are files of their own, so this keeps them in step.
TEST(FormatRegistryTest, TheDesktopEntryAndThePageListTheRegistrysFormats) {
  std::string mime_types, extensions;
  for (const ImageFormat& format : image_formats()) {
    for (const auto type : format.desktop_mime_types) mime_types += std::string(type) + ";";
    for (const auto extension : format.extensions)
      extensions += (extensions.empty() ? "'" : ", '") + std::string(extension) + "'";
  }
  const auto text = [](const char* file) {
    const auto bytes = test::read_bytes(std::filesystem::path(QUENBLY_SOURCE_DIR) / file);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_NE(text("data/app.quenbly.desktop.desktop").find("\nMimeType=" + mime_types + "\n"), std::string::npos)
      << "MimeType=" << mime_types;
  EXPECT_NE(text("ui/src/views/main/imagePicker.ts").find("IMAGE_EXTENSIONS = [" + extensions + "]"), std::string::npos)
      << extensions;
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
