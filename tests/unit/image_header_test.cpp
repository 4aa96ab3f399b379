/*
 * Checks that image sizes read by read_image_dimensions are right, against three sources: the full
 * decoder, the sizes listed in the corpus manifest, and small files written on the spot. The first
 * two walk the corpus on disk; the last needs only a temporary folder and also pins the exact
 * error texts.
 */
#include <gtest/gtest.h>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

// The header-only size must be the size the full decode gives, display orientation included.
TEST(ReadImageDimensionsTest, AgreesWithTheDecoderAcrossTheCorpus) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    auto image = decode_image(entry.path());
    // Files the decoder refuses are passed over, so the corpus may hold files that are not
    // readable images.
    if (!image) continue;
    auto header = read_image_dimensions(entry.path());
    ASSERT_TRUE(header) << entry.path() << ": " << header.error();
    EXPECT_EQ(*header, (ImageDimensions{image->width, image->height})) << entry.path();
    ++compared;
  }
  // Without this the test would pass when no file was decoded at all.
  EXPECT_GT(compared, 0);
}

// AVIF sizes come from the primary item's properties; a 90-degree irot swaps them.
TEST(ReadImageDimensionsTest, MeasuresAvifFromItsBoxes) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  const auto sizes = test::manifest_sizes(corpus);
  for (const auto& file : test::corpus_files(corpus / "avif", ".avif")) {
    auto header = read_image_dimensions(file);
    ASSERT_TRUE(header) << file << ": " << header.error();
    // Expected sizes are looked up by the path relative to the corpus, so this test does not
    // depend on decoding AVIF.
    EXPECT_EQ(*header, sizes.at(test::relative_name(corpus, file))) << file;
  }
}

TEST(ReadImageDimensionsTest, GuessesFromContentAndFallsBackToTheExtension) {
  test::TempFolder folder;
  // Unequal sides make swapped dimensions visible.
  const auto png = test::png_file(test::numbered_image(5, 3, PixelLayout::Rgb));
  auto renamed = read_image_dimensions(folder.write("really-a-png.jpg", png));
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, (ImageDimensions{5, 3}));

  // The same text under two names: with .txt no format is found, while .png selects the PNG
  // reader, which then refuses the content.
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  auto unknown = read_image_dimensions(folder.write("notes.txt", text));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The image format could not be determined or is not supported");
  auto not_png = read_image_dimensions(folder.write("notes.png", text));
  ASSERT_FALSE(not_png);
  EXPECT_EQ(not_png.error(), "Not a PNG file");

  auto missing = read_image_dimensions(folder.file("missing.webp"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A directory named like an image must give the system's error, not one about its format.
  std::filesystem::create_directory(folder.file("folder.bmp"));
  auto directory = read_image_dimensions(folder.file("folder.bmp"));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quenbly::compressor
