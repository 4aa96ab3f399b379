// The committed files of the formats read through libheif, libjxl and giflib
// (tests/fixtures/formats, remade by its make-fixtures script), each beside the reference decode
// of the format's own tool, and the comparison the tests make against those references.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace quenbly::test
