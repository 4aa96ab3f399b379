#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/decode/orientation.hpp"
#include "format_fixtures.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

using test::decoded;
using test::format_fixture;
using test::max_rgba_difference;

// An 8-bit RGB image as libheif's encoder takes it.
heif_image* plane_image(const DecodedImage& rgb) {
  heif_image* image = nullptr;
  heif_image_create(static_cast<int>(rgb.width), static_cast<int>(rgb.height), heif_colorspace_RGB,
                    heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(rgb.width), static_cast<int>(rgb.height), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (std::size_t y = 0; y < rgb.height; ++y)
    std::memcpy(plane + y * static_cast<std::size_t>(stride), rgb.pixels.data() + y * rgb.row_bytes(), rgb.row_bytes());
  return image;
}

// libheif with libde265 against heif-convert, which uses the same two: within one 8-bit level.
TEST(HeifDecodeTest, MatchesTheReferenceDecodeAtEachDepth) {
  const test::ReferenceCase cases[] = {
      {"quadrants.heic", PixelLayout::Rgb, SampleType::U8},
      {"alpha.heic", PixelLayout::Rgba, SampleType::U8},
      {"ramp-10bit.heic", PixelLayout::Rgb, SampleType::U16},
      {"ramp-12bit.heic", PixelLayout::Rgb, SampleType::U16},
  };
  for (const auto& c : cases) test::expect_matches_reference(c);
}

// One picture written twice by libheif, once marked Display P3 (nclx primaries 12, the sRGB
// curve) and once unmarked: ours converts the first into sRGB and leaves the second.
TEST(HeifDecodeTest, NclxColourIsConvertedToSrgb) {
  const DecodedImage ramp = to_rgb8(decoded(format_fixture("ramp16.png")));
  test::TempFolder folder;
  const auto write = [&](const std::string& name, bool display_p3) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = plane_image(ramp);
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries_SMPTE_EG_432_1;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_encoding_options* options = heif_encoding_options_alloc();
    if (display_p3) {
      heif_image_set_nclx_color_profile(image, nclx);
      // Otherwise libheif leaves the colour box out, as macOS once needed.
      options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code, heif_error_Ok);
    const auto path = folder.file(name);
    EXPECT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return decoded(path);
  };
  const DecodedImage ours = write("p3.heic", true);
  DecodedImage as_stored = write("plain.heic", false);
  EXPECT_GT(max_rgba_difference(ours, as_stored), 4);
  convert_to_srgb(as_stored, CicpColour{12, 13});
  EXPECT_LE(max_rgba_difference(ours, as_stored), 1);
}

// A HEIC written by libheif with each orientation (turns and mirrors as irot and imir
// properties) comes out upright, and its header gives the upright size.
TEST(HeifDecodeTest, TransformationsAreApplied) {
  const DecodedImage quadrants = decoded(format_fixture("quadrants.png"));
  test::TempFolder folder;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    // The stored picture is the upright one turned back, as a camera stores it.
    const DecodedImage stored = orient_for_display(to_rgb8(quadrants), orientation == 6   ? 8
                                                                       : orientation == 8 ? 6
                                                                                          : orientation);
    heif_image* image = plane_image(stored);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    ASSERT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code, heif_error_Ok);
    const auto path = folder.file("turned-" + std::to_string(orientation) + ".heic");
    ASSERT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);

    const DecodedImage upright = decoded(path);
    EXPECT_LE(max_rgba_difference(upright, quadrants), 40) << "orientation " << orientation;
    EXPECT_EQ(read_image_dimensions(path), (ImageDimensions{48, 32})) << "orientation " << orientation;
  }
}

TEST(HeifDecodeTest, PreviewsUseTheStoredThumbnailWhereItIsLargeEnough) {
  const auto file = format_fixture("thumbnailed.heic");
  const struct { std::uint32_t min_side, width; } cases[] = {{100, 200}, {150, 200}, {151, 640}, {0, 640}};
  for (const auto& c : cases) {
    auto preview = decode_image_for_preview(file, c.min_side);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->image.width, c.width) << c.min_side;
    EXPECT_EQ(std::pair(preview->width, preview->height), std::pair(640u, 480u));
    EXPECT_EQ(preview->format, "heic");
  }
  // A resize step gets the whole picture, whatever it shrinks to.
  auto for_resize = decode_image_for_resize(file, ResizeStep{"long-edge", 100});
  ASSERT_TRUE(for_resize);
  EXPECT_EQ(for_resize->image.width, 640u);
}

// A header that claims more than the decode limit is refused before any pixel is decoded, and a
// damaged file fails alone with a message.
TEST(HeifDecodeTest, OversizedAndDamagedFilesFail) {
  std::vector<std::uint8_t> bytes = test::read_bytes(format_fixture("quadrants.heic"));
  test::TempFolder folder;
  std::vector<std::uint8_t> huge = bytes;
  const auto ispe = std::search(huge.begin(), huge.end(), std::begin("ispe"), std::end("ispe") - 1);
  ASSERT_NE(ispe, huge.end());
  const std::size_t at = static_cast<std::size_t>(ispe - huge.begin()) + 8;  // after the version and flags
  for (std::size_t i = 0; i < 8; ++i) huge[at + i] = i % 4 == 2 ? 0x4E : i % 4 == 3 ? 0x20 : 0;  // 20000 x 20000
  const auto oversized = decode_image(folder.write("huge.heic", huge));
  ASSERT_FALSE(oversized);
  EXPECT_NE(oversized.error().find("20000"), std::string::npos) << oversized.error();

  bytes.resize(bytes.size() / 2);
  const auto truncated = decode_image(folder.write("half.heic", bytes));
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().starts_with("HEIF decoding failed: ")) << truncated.error();
}

}  // namespace
}  // namespace quenbly::compressor
