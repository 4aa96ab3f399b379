/*
 * Tests the JPEG encoder by examining its output in two ways: header_segments walks the raw
 * markers to see what kind of file was written, and decode_rgb turns it back into pixels with
 * TurboJPEG. Most inputs come from gradient, which needs no files. Beyond format and colour, the
 * tests cover the lowest quality, alpha, and failures that occur on several threads at once.
 */
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "compressor/encode/jpeg.hpp"

namespace quenbly::compressor::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload leaves out the two marker bytes and the two length bytes.
struct Segment {
  std::uint8_t marker;
  std::vector<std::uint8_t> payload;
};

// The marker segments in front of the first scan.
std::vector<Segment> header_segments(const Bytes& jpeg) {
  std::vector<Segment> segments;
  // Anything that does not begin with the start-of-image marker FF D8 gives an empty list.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return segments;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const std::uint8_t marker = jpeg[i + 1];
    // The length is big-endian and counts its own two bytes but not the marker. For FF C2 00 11 it
    // is 17: the payload has 15 bytes and the next segment starts 19 bytes on.
    const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    // A length that is too small or runs past the end stops the walk, keeping the segments found
    // so far.
    if (length < 2 || i + 2 + length > jpeg.size()) break;
    segments.push_back({marker, Bytes(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length)});
    // Compressed data follows this segment, so the marker-and-length pattern no longer holds.
    if (marker == 0xDA) break;  // start of scan
    i += 2 + length;
  }
  return segments;
}

// Decoded with the system's TurboJPEG into 8-bit RGB.
DecodedImage decode_rgb(const Bytes& jpeg) {
  // The deleter releases the decompressor on every return path.
  std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), tjDestroy);
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // TurboJPEG returns nonzero on failure; the caller then gets an empty image, which its size
  // checks catch.
  if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace))
    return {};
  DecodedImage image = make_image(std::uint32_t(width), std::uint32_t(height), PixelLayout::Rgb);
  // A pitch of 0 tells TurboJPEG that the rows are packed with no gap, width x 3 bytes each.
  if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), image.pixels.data(), width, 0, height, TJPF_RGB, 0))
    return {};
  return image;
}

DecodedImage gradient(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  DecodedImage image = make_image(w, h, layout);
  // i / 97 keeps rows from repeating: at 256 pixels of RGB a row is 768 bytes, a multiple of 256,
  // so i * 7 alone would make all rows equal.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t((i * 7 + i / 97) % 256);
  return image;
}

TEST(JpegCompressTest, WritesAProgressiveThreeComponentFileWithoutMetadata) {
  for (PixelLayout layout : {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb, PixelLayout::Rgba}) {
    for (int quality : {1, 75, 100}) {
      // 37 x 21 is no multiple of 8 either way, so the blocks at the right and bottom edges are
      // only partly filled.
      const auto jpeg = compress(gradient(37, 21, layout), std::uint8_t(quality));
      ASSERT_TRUE(jpeg) << jpeg.error();
      const auto segments = header_segments(*jpeg);
      ASSERT_FALSE(segments.empty());
      EXPECT_EQ(segments.back().marker, 0xDA) << "no scan found";
      bool progressive = false;
      for (const auto& s : segments) {
        EXPECT_NE(s.marker, 0xC0) << "baseline frame";
        EXPECT_NE(s.marker, 0xE1) << "APP1 (EXIF/XMP) written";
        EXPECT_NE(s.marker, 0xE2) << "APP2 (ICC) written";
        if (s.marker == 0xC2) {
          progressive = true;
          ASSERT_GE(s.payload.size(), 6u);
          // In a frame header one byte of precision and two each for height and width come first,
          // so index 5 is the component count.
          EXPECT_EQ(s.payload[5], 3) << "components, layout " << int(layout);  // grey too: YCbCr
        }
      }
      EXPECT_TRUE(progressive) << "layout " << int(layout) << " quality " << quality;
      const DecodedImage decoded = decode_rgb(*jpeg);
      EXPECT_EQ(decoded.width, 37u);
      EXPECT_EQ(decoded.height, 21u);
    }
  }
}

TEST(JpegCompressTest, QualityZeroEncodesAsQualityOne) {
  const DecodedImage image = gradient(256, 192, PixelLayout::Rgb);
  const auto zero = compress(image, 0);
  const auto one = compress(image, 1);
  const auto best = compress(image, 100);
  ASSERT_TRUE(zero && one && best);
  EXPECT_EQ(*zero, *one);
  EXPECT_GT(best->size(), 32u * 1024) << "large enough to make the output buffer grow twice";
  const DecodedImage decoded = decode_rgb(*best);
  EXPECT_EQ(decoded.width, 256u);
  EXPECT_EQ(decoded.height, 192u);
}

// Transparent pixels show the colour they store; nothing is composited onto a background.
TEST(JpegCompressTest, DropsAlphaWithoutCompositing) {
  DecodedImage image = make_image(32, 16, PixelLayout::Rgba);
  for (std::size_t i = 0; i < 32 * 16; ++i) {
    // Columns 0 to 15 are opaque and 16 to 31 transparent, so the colours meet on a block
    // boundary.
    const bool transparent = i % 32 >= 16;
    const std::uint8_t pixel[4] = {std::uint8_t(transparent ? 200 : 30), std::uint8_t(transparent ? 60 : 90),
                                   std::uint8_t(transparent ? 120 : 220), std::uint8_t(transparent ? 0 : 255)};
    std::copy(pixel, pixel + 4, &image.pixels[i * 4]);
  }
  const auto jpeg = compress(image, 100);
  ASSERT_TRUE(jpeg);
  const DecodedImage decoded = decode_rgb(*jpeg);
  ASSERT_EQ(decoded.width, 32u);
  // Row 8, at columns 4 and 27, well away from the edge between the halves, where chroma could
  // blend. The tolerance of 4 allows for JPEG's loss.
  const std::uint8_t* opaque = &decoded.pixels[(8 * 32 + 4) * 3];
  const std::uint8_t* transparent = &decoded.pixels[(8 * 32 + 27) * 3];
  EXPECT_NEAR(opaque[0], 30, 4);
  EXPECT_NEAR(opaque[1], 90, 4);
  EXPECT_NEAR(opaque[2], 220, 4);
  EXPECT_NEAR(transparent[0], 200, 4);
  EXPECT_NEAR(transparent[1], 60, 4);
  EXPECT_NEAR(transparent[2], 120, 4);
}

// Sides above JPEG's 65500 are refused inside the library; the failure stays in its own call
// while other threads keep encoding.
TEST(JpegCompressTest, AnOverLongSideFailsWithTheFixedMessage) {
  const DecodedImage wide = make_image(70000, 1, PixelLayout::Rgb);
  const DecodedImage tall = make_image(1, 70000, PixelLayout::Grey);
  const DecodedImage fine = gradient(64, 48, PixelLayout::Rgb);
  const auto expected = compress(fine, 75);
  ASSERT_TRUE(expected);

  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed; the total is checked on the main
  // thread after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        const auto bad = compress(t % 2 ? wide : tall, 75);
        // Odd threads use the wide image and even ones the tall, so both sides fail at the same
        // time.
        if (bad || bad.error() != "mozjpeg compression failed") ++failures[t];
        const auto good = compress(fine, 75);
        // A good image directly after a failure must match the earlier result byte for byte, so
        // nothing may carry over from the failed call.
        if (!good || *good != *expected) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quenbly::compressor::jpeg
