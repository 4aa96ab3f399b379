/*
 * Checks the search for an encoding that stays within a byte limit. quality_ladder lists the
 * qualities worth trying, and encode_within_limit is run on generated images against limits
 * derived from their real encoded sizes. Those sizes come from encoding the same image directly at
 * a fixed quality, so the expectations follow the encoders in use and hold no fixed byte counts.
 */
#include "jobs/size_limit.hpp"

#include <gtest/gtest.h>

#include "compressor/formats.hpp"
#include "synthetic_images.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;
using quenbly::testing::photo_like;
using quenbly::testing::screenshot_like;

std::size_t encoded_size(const DecodedImage& image, std::string_view format, std::uint8_t quality, bool resized) {
  auto bytes =
      compressor::compress_with_context(image, format, CompressSettings{std::string(format), quality}, resized);
  EXPECT_TRUE(bytes) << format << " at quality " << int(quality);
  // A failed encode has already been reported and counts as 0 bytes.
  return bytes ? bytes->size() : 0;
}

// The rung counts follow from the ranges. JPEG from 75 to 30 gives 46. WebP from 100 has one rung
// for 95 to 100 and 65 for 94 to 30, so 66. PNG from 80 has one lossless rung and 40 for 69 to 30,
// so 41; when resized it has all 51. The first rung keeps the number asked for, even where it
// stands for a group.
TEST(QualityLadderTest, OneRungPerDistinctOutputBestFirst) {
  struct Case {
    const char* format;
    std::uint8_t top, lowest;
    bool resized;
    std::size_t rungs;
    std::uint8_t second, last;
  } cases[] = {
      {"jpg", 75, 30, false, 46, 74, 30},  {"webp", 100, 30, false, 66, 94, 30},  // 95..100 are one lossless file
      {"webp", 90, 30, false, 61, 89, 30}, {"png", 80, 30, false, 41, 69, 30},    // 70 and above stay lossless
      {"png", 80, 30, true, 51, 79, 30},   // a resized PNG is quantised at every quality
      {"avif", 20, 30, false, 1, 20, 20},  // the lowest never passes the top
      {"avif", 31, 30, false, 2, 30, 30},
  };
  for (const auto& c : cases) {
    const auto ladder = quality_ladder(c.format, c.top, c.lowest, c.resized);
    ASSERT_EQ(ladder.size(), c.rungs) << c.format << " " << int(c.top);
    EXPECT_EQ(ladder.front(), c.top);
    EXPECT_EQ(ladder.back(), c.last);
    // A ladder of one rung has no second entry to look at.
    if (ladder.size() > 1) {
      EXPECT_EQ(ladder[1], c.second) << c.format;
    }
  }
  for (const char* format : {"tiff", "bmp"}) EXPECT_EQ(quality_ladder(format, 75, 30, false).size(), 1u);
}

// Sources and limits: a limit that fits at the top quality, one in the middle of the range, one
// reachable only by shrinking, and the same without leave to shrink.
TEST(EncodeWithinLimitTest, SourcesAgainstLimits) {
  struct Source {
    const char* name;
    DecodedImage image;
    const char* format;
  };
  const Source sources[] = {
      {"photo as JPEG", photo_like(1024, 768), "jpg"},
      {"photo as WebP", photo_like(1024, 768), "webp"},
      {"photo as AVIF", photo_like(1024, 768), "avif"},
      {"screenshot as PNG", screenshot_like(640, 400), "png"},
      {"photo with alpha as PNG", photo_like(400, 300, true), "png"},
  };
  enum class Limit { AboveTop, Middle, OnlyByShrinking, Never };
  for (const auto& source : sources) {
    CompressSettings settings{source.format, 80};
    settings.min_quality = 30;
    const std::size_t top = encoded_size(source.image, source.format, 80, false);
    const std::size_t lowest = encoded_size(source.image, source.format, 30, false);
    // The middle limit needs room between the two sizes, so the cases mean nothing unless quality
    // changes the size.
    ASSERT_LT(lowest, top) << source.name;
    for (Limit limit : {Limit::AboveTop, Limit::Middle, Limit::OnlyByShrinking, Limit::Never}) {
      SCOPED_TRACE(std::string(source.name) + ", limit case " + std::to_string(int(limit)));
      // The middle limit is the geometric mean of both sizes: 90,000 and 10,000 bytes would give
      // 30,000. A third of the lowest size is meant to be out of reach by quality alone. The last
      // two cases share that limit and differ only in the leave to shrink set below.
      settings.max_size = limit == Limit::AboveTop ? top
                          : limit == Limit::Middle ? static_cast<std::size_t>(std::sqrt(double(top) * lowest))
                                                   : lowest / 3;
      settings.allow_smaller_dimensions = limit == Limit::OnlyByShrinking;
      auto result = encode_within_limit(source.image, source.format, settings, false);
      ASSERT_TRUE(result) << result.error();
      ASSERT_TRUE(result->quality);
      switch (limit) {
        case Limit::AboveTop:
          EXPECT_TRUE(result->fits);
          EXPECT_EQ(*result->quality, 80);
          // The top quality is tried first, and when it fits no further encode is spent.
          EXPECT_EQ(result->full_encodes, 1u);
          EXPECT_EQ(result->bytes.size(), top);
          break;
        case Limit::Middle: {
          EXPECT_TRUE(result->fits);
          EXPECT_LE(result->bytes.size(), *settings.max_size);
          EXPECT_LT(*result->quality, 80);
          EXPECT_GT(*result->quality, 30);
          EXPECT_LE(result->full_encodes, kMaxEncodesPerSize);
          EXPECT_FALSE(result->shrunk);
          // At most one step below the best that fits: two steps up no longer fits.
          const auto ladder = quality_ladder(source.format, 80, 30, false);
          // The ladder runs from best to worst, so a smaller index means a better quality. For a
          // result at rung 5, rung 3 must be over the limit; rungs 0 and 1 have nothing two steps
          // above them.
          const auto rung = std::find(ladder.begin(), ladder.end(), *result->quality) - ladder.begin();
          if (rung >= 2) {
            EXPECT_GT(encoded_size(source.image, source.format, ladder[rung - 2], false), *settings.max_size);
          }
          break;
        }
        case Limit::OnlyByShrinking:
          EXPECT_TRUE(result->fits);
          EXPECT_TRUE(result->shrunk);
          EXPECT_LE(result->bytes.size(), *settings.max_size);
          EXPECT_LT(result->width, source.image.width);
          EXPECT_LT(result->height, source.image.height);
          // Both sides are whole pixels, so the proportions can only be kept approximately.
          EXPECT_NEAR(double(result->width) / result->height, double(source.image.width) / source.image.height, 0.02);
          break;
        case Limit::Never:
          // Missing the limit is not an error: the call still succeeds, returns bytes and reports
          // the miss through fits.
          EXPECT_FALSE(result->fits);
          EXPECT_FALSE(result->shrunk);
          EXPECT_LE(result->bytes.size(), lowest);  // the smallest output found
          EXPECT_EQ(result->width, source.image.width);
          break;
      }
    }
  }
}

TEST(EncodeWithinLimitTest, FormatsWithoutAQualityCanOnlyShrink) {
  const DecodedImage image = photo_like(300, 200);
  CompressSettings settings{"bmp", 80};
  // This comes to 120,000 bytes, less than the 180,000 that three bytes for each of the 60,000
  // pixels take uncompressed.
  settings.max_size = 300 * 200 * 4 / 2;
  auto over = encode_within_limit(image, "png", settings, false);
  ASSERT_TRUE(over) << over.error();
  EXPECT_FALSE(over->fits);
  // The output format is bmp, whose ladder has a single rung, so no quality is reported and one
  // encode settles the matter.
  EXPECT_FALSE(over->quality);
  EXPECT_EQ(over->full_encodes, 1u);

  settings.allow_smaller_dimensions = true;
  auto shrunk = encode_within_limit(image, "png", settings, false);
  ASSERT_TRUE(shrunk) << shrunk.error();
  EXPECT_TRUE(shrunk->fits);
  EXPECT_TRUE(shrunk->shrunk);
  EXPECT_FALSE(shrunk->quality);
  EXPECT_LE(shrunk->bytes.size(), *settings.max_size);
}

}  // namespace
}  // namespace quenbly::jobs
