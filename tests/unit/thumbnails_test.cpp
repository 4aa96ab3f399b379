/*
 * Checks the size, the sampling and the encoding of previews, and the drawn card used as a
 * placeholder. Sizes and samples are compared on raw images, while encoded results arrive as data
 * addresses: data_address_payload strips the prefix and undoes the Base64, after which SVG text is
 * compared directly and PNG bytes go through read_png to become RGBA pixels. The helpers report
 * problems with EXPECT, so a bad address or picture fails the test without stopping it there.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <memory>

#include "compressor/decode/decode.hpp"
#include "compressor/encode/jpeg.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"
#include "jobs/thumbnails.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;
using compressor::PixelLayout;
using compressor::SampleType;

// The view need not end in a zero byte, which GLib requires, hence the copy. The result is built
// from the returned length because PNG data contains zero bytes, and the buffer must go back
// through g_free.
std::string decode_base64(std::string_view text) {
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(std::string(text).c_str(), &length), g_free);
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// The payload of a data address with the given prefix, Base64-decoded.
std::string data_address_payload(const std::string& address, std::string_view prefix) {
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(address.rfind(prefix, 0), 0u) << address.substr(0, 40);
  return decode_base64(std::string_view(address).substr(prefix.size()));
}

struct Png {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// libpng needs the version set before reading begins and the output format set before the buffer
// is sized, since PNG_IMAGE_SIZE depends on it: an 80x40 picture takes 80 * 40 * 4 = 12800 bytes.
// A row stride of 0 means rows without padding.
Png read_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  Png png{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) << image.message;
  return png;
}

// The longer side becomes 80, also for small images. 160x5 scales to a height of 2.5 and must give
// 3, where rounding to even would give 2; 1x2000 scales to a width of 0.04, which is held at 1.
TEST(ThumbnailTest, SizeFitsTheBoxRoundingHalvesAwayFromZero) {
  struct Case {
    std::uint32_t width, height;
    ThumbnailSize size;
  } cases[] = {
      {40, 20, {80, 40}}, {4000, 1000, {80, 20}}, {1, 2000, {1, 80}}, {80, 80, {80, 80}},
      {3, 2, {80, 53}},   {160, 5, {80, 3}},      {160, 3, {80, 2}},  {4000, 3000, {80, 60}},
  };
  for (const auto& c : cases) EXPECT_EQ(thumbnail_size(c.width, c.height), c.size) << c.width << "x" << c.height;
}

TEST(ThumbnailTest, SamplingAveragesWhenShrinkingAndRepeatsWhenEnlarging) {
  DecodedImage grey = compressor::make_image(4, 2, PixelLayout::Grey, SampleType::U16);
  const std::uint16_t values[] = {0, 100, 1000, 1001, 10, 30, 3000, 3001};
  // Pixels are stored as bytes, so 16-bit samples are copied in and out. The values form two rows
  // of four, and each output sample averages a 2x2 block.
  std::memcpy(grey.pixels.data(), values, sizeof values);
  const DecodedImage shrunk = sample_thumbnail(grey, {2, 1});
  ASSERT_EQ(shrunk.layout, PixelLayout::Grey);
  ASSERT_EQ(shrunk.sample, SampleType::U16);
  std::uint16_t out[2];
  std::memcpy(out, shrunk.pixels.data(), sizeof out);
  EXPECT_EQ(out[0], 35);    // (0 + 100 + 10 + 30) / 4
  EXPECT_EQ(out[1], 2001);  // (1000 + 1001 + 3000 + 3001) / 4, rounded

  DecodedImage dot = compressor::make_image(1, 2, PixelLayout::Rgb);
  dot.pixels = {10, 20, 30, 200, 210, 220};
  const DecodedImage enlarged = sample_thumbnail(dot, thumbnail_size(1, 2));
  // The 1x2 source grows to 40x80, so the first byte is the red of the upper pixel and the last
  // byte the blue of the lower one, both unblended.
  ASSERT_EQ(std::pair(enlarged.width, enlarged.height), std::pair(40u, 80u));
  EXPECT_EQ(enlarged.pixels[0], 10);
  EXPECT_EQ(enlarged.pixels[enlarged.pixels.size() - 1], 220);
}

TEST(ThumbnailTest, PreviewIsAnRgbaPngDataAddress) {
  DecodedImage image = compressor::make_image(40, 20, PixelLayout::Rgba);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i + 3] = 128;
  const Png png = read_png(data_address_payload(generate_thumbnail(image, 40, 20), "data:image/png;base64,"));
  EXPECT_EQ(png.width, 80u);
  EXPECT_EQ(png.height, 40u);
  EXPECT_EQ(png.rgba[3], 128);  // alpha kept
}

// Previews of JPEGs come from a DCT-reduced decode: same reported size, nearly the same picture
// as from the whole image, and the same failures.
TEST(ThumbnailTest, ReducedJpegDecodeGivesTheSamePreviewAndSize) {
  test::TempFolder folder;
  DecodedImage gradient = compressor::make_image(1000, 600, PixelLayout::Rgb);
  for (std::size_t i = 0; i < gradient.pixels.size(); ++i)
    gradient.pixels[i] = static_cast<std::uint8_t>((i / 3) % 1000 / 4);
  // Each row rises from 0 to 249 in steps four pixels wide, equal in all three channels.
  const auto jpeg = *compressor::jpeg::compress(gradient, 90);
  std::vector<std::filesystem::path> files = {folder.write("gradient.jpg", jpeg)};
  // Without the corpus only the generated gradient is compared.
  if (const auto corpus = test::corpus_dir())
    for (const char* name :
         {"exif-orientation/Portrait_5.jpg", "exif-orientation/Landscape_6.jpg",
          "jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg", "jpeg/cmyk_small_adobe-app14.jpg", "jpeg/gray_noicc.jpg"})
      files.push_back(*corpus / name);
  for (const auto& file : files) {
    auto whole = compressor::decode_image(file);
    auto reduced = compressor::decode_image_for_preview(file, kPreviewDecodeMinSide);
    ASSERT_TRUE(whole && reduced) << file;
    // The outer width and height report the full picture, while those of the inner image are the
    // pixels really decoded, which may be fewer.
    EXPECT_EQ(std::pair(reduced->width, reduced->height), std::pair(whole->width, whole->height)) << file;
    EXPECT_GE(std::min(reduced->image.width, reduced->image.height),
              std::min(kPreviewDecodeMinSide, std::min(whole->width, whole->height)));
    const Png from_whole = read_png(
        data_address_payload(generate_thumbnail(*whole, whole->width, whole->height), "data:image/png;base64,"));
    const Png from_reduced = read_png(data_address_payload(
        generate_thumbnail(reduced->image, reduced->width, reduced->height), "data:image/png;base64,"));
    // Must stop the test on a mismatch, because the loop below indexes both buffers by the size of
    // one.
    ASSERT_EQ(std::pair(from_reduced.width, from_reduced.height), std::pair(from_whole.width, from_whole.height));
    double difference = 0;
    for (std::size_t i = 0; i < from_whole.rgba.size(); ++i)
      difference += std::abs(from_whole.rgba[i] - from_reduced.rgba[i]);
    // The mean difference per channel byte, alpha included. The gradient's 80x48 preview has 15360
    // bytes, so its differences must add up to less than 30720.
    EXPECT_LT(difference / double(from_whole.rgba.size()), 2.0) << file;
  }
  // Shows that the gradient was really decoded at a reduced width; two full decodes would also
  // pass the comparison above.
  EXPECT_LT(compressor::decode_image_for_preview(files[0], kPreviewDecodeMinSide)->image.width, 1000u);
  auto cut = jpeg;
  cut.resize(cut.size() / 2);
  // A file cut off halfway must give an error, not a partly filled preview.
  EXPECT_FALSE(compressor::decode_image_for_preview(folder.write("cut.jpg", cut), kPreviewDecodeMinSide));
}

TEST(ThumbnailTest, PlaceholderIsTheDrawnCard) {
  const std::string svg = data_address_payload(generate_placeholder_thumbnail("/photos/IMG_1.jpeg", 4000, 3000),
                                               "data:image/svg+xml;base64,");
  // Compared as a whole, so a change in spacing, colour or attribute order fails too. The text
  // shows the size passed in, not the card's own 80x80.
  EXPECT_EQ(svg,
            "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='80' viewBox='0 0 80 80'>"
            "<rect width='80' height='80' rx='8' fill='#d8dde6'/>"
            "<rect x='8' y='8' width='64' height='64' rx='6' fill='#eef2f7' stroke='#c4ccd8'/>"
            "<text x='40' y='34' text-anchor='middle' font-family='Arial, sans-serif' font-size='12' "
            "fill='#425466'>JPEG</text>"
            "<text x='40' y='50' text-anchor='middle' font-family='Arial, sans-serif' font-size='9' "
            "fill='#6b7785'>4000x3000</text></svg>");
}

// A dot in a folder name, an empty extension and a byte outside ASCII all fall back to IMG. The
// labels include the surrounding angle brackets so that they match the complete text of an
// element, and the unequal sides 1 and 2 would reveal a swap.
TEST(ThumbnailTest, PlaceholderLabelIsTheUpperCasedExtensionOrImg) {
  struct Case {
    const char *path, *label;
  } cases[] = {
      {"a.JpG", ">JPG<"}, {"/x/scan.tiff", ">TIFF<"}, {"noext", ">IMG<"},
      {"a.", ">IMG<"},    {"dir.v2/file", ">IMG<"},   {"a.\xff", ">IMG<"},
  };
  for (const auto& c : cases) {
    const std::string svg =
        data_address_payload(generate_placeholder_thumbnail(c.path, 1, 2), "data:image/svg+xml;base64,");
    EXPECT_NE(svg.find(c.label), std::string::npos) << c.path;
    EXPECT_NE(svg.find(">1x2<"), std::string::npos) << c.path;
  }
}

}  // namespace
}  // namespace quenbly::jobs
