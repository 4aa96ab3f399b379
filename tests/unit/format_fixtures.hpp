// The committed files of the formats read through libheif, libjxl and giflib
// (tests/fixtures/formats, remade by its make-fixtures script), each beside the reference decode
// of the format's own tool, and the comparison the tests make against those references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/decoded_image.hpp"

namespace quenbly::test {

inline std::filesystem::path format_fixture(const std::string& name) {
  return std::filesystem::path(QUENBLY_FIXTURES_DIR) / "formats" / name;
}

// The largest difference between two images of one size, in 8-bit levels, both taken to RGBA:
// alpha everywhere, colour where both are visible (a transparent pixel's colour is nobody's).
inline int max_rgba_difference(const compressor::DecodedImage& a, const compressor::DecodedImage& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  const compressor::DecodedImage x = compressor::to_rgba8(a), y = compressor::to_rgba8(b);
  int worst = 0;
  for (std::size_t i = 0; i < x.pixels.size(); i += 4) {
    worst = std::max(worst, std::abs(x.pixels[i + 3] - y.pixels[i + 3]));
    if (x.pixels[i + 3] == 0 || y.pixels[i + 3] == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(x.pixels[i + c] - y.pixels[i + c]));
  }
  return worst;
}

// The decode of a file that must decode; an empty image (and a failure) otherwise.
inline compressor::DecodedImage decoded(const std::filesystem::path& path) {
  auto image = compressor::decode_image(path);
  EXPECT_TRUE(image) << path << ": " << image.error();
  return image ? std::move(*image) : compressor::DecodedImage{};
}

// A fixture of 48 x 32 against the reference decode beside it (NAME.png): its layout and depth,
// its pixels within one 8-bit level, and the size its header gives.
struct ReferenceCase {
  const char* file;
  compressor::PixelLayout layout;
  compressor::SampleType sample;
};
inline void expect_matches_reference(const ReferenceCase& c) {
  const compressor::DecodedImage ours = decoded(format_fixture(c.file));
  EXPECT_EQ(ours.layout, c.layout) << c.file;
  EXPECT_EQ(ours.sample, c.sample) << c.file;
  EXPECT_LE(max_rgba_difference(ours, decoded(format_fixture(std::string(c.file) + ".png"))), 1) << c.file;
  EXPECT_EQ(compressor::read_image_dimensions(format_fixture(c.file)), (compressor::ImageDimensions{48, 32})) << c.file;
}

}  // namespace quenbly::test
