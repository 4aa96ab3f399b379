/*
 * Checks the store that keeps rendered pictures until the page fetches them by address. Keeping a
 * picture returns its size, channel count and address; taking it hands over the pixels and removes
 * it. A byte budget bounds what waits there, at the cost of the oldest.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "app/rendered_pictures.hpp"
#include "image_fixtures.hpp"

namespace quenbly::app {
namespace {

using compressor::DecodedImage;
using compressor::PixelLayout;

TEST(RenderedPictures, HandsOverRgbOrRgbaOnceByAddressOnly) {
  RenderedPictures pictures;
  struct Case {
    PixelLayout layout;
    std::uint32_t channels;
    PixelLayout sent;
  };
  // Grey with alpha has two channels but is sent as RGBA with four, so the reported count is that
  // of the sent pixels and not of the source.
  for (const Case& c : {Case{PixelLayout::Rgb, 3, PixelLayout::Rgb}, Case{PixelLayout::Rgba, 4, PixelLayout::Rgba},
                        Case{PixelLayout::GreyAlpha, 4, PixelLayout::Rgba}}) {
    const DecodedImage image = test::numbered_image(19, 7, c.layout);
    const KeptPicture kept = pictures.keep(image);
    EXPECT_EQ(std::tuple(kept.width, kept.height, kept.channels), std::tuple(19u, 7u, c.channels));
    const std::string& address = kept.address;
    EXPECT_TRUE(address.starts_with(kRenderedPicturePath)) << address;
    // A wrong address must not use up the picture either: the right one still works two lines on.
    EXPECT_FALSE(pictures.take(address + "0"));
    EXPECT_FALSE(pictures.take("/index.html"));
    auto taken = pictures.take(address);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, 19u);
    EXPECT_EQ(taken->height, 7u);
    EXPECT_EQ(taken->channels, c.channels);
    const DecodedImage expected = c.sent == PixelLayout::Rgb ? image : compressor::to_rgba8(image);
    EXPECT_EQ(taken->pixels, expected.pixels);
    EXPECT_FALSE(pictures.take(address)) << "a picture is fetched once";
  }
}

TEST(RenderedPictures, PicturesNeverFetchedLeaveOldestFirstButTheNewestStays) {
  // Each 10 x 10 picture is 300 bytes of RGB: the budget holds two.
  RenderedPictures pictures(700);
  const DecodedImage image = test::numbered_image(10, 10, PixelLayout::Rgb);
  const std::string first = pictures.keep(image).address;
  const std::string second = pictures.keep(image).address;
  // Three pictures make 900 bytes against a budget of 700, so the first has to go and 600 remain.
  const std::string third = pictures.keep(image).address;
  EXPECT_FALSE(pictures.take(first));
  EXPECT_TRUE(pictures.take(second));
  EXPECT_TRUE(pictures.take(third));

  RenderedPictures small(100);
  // 300 bytes against a budget of 100: the newest picture is kept even so.
  const std::string large = small.keep(image).address;
  EXPECT_TRUE(small.take(large)) << "over the budget alone, the page still gets it";
}

}  // namespace
}  // namespace quenbly::app
