// Encoding under a size limit: the highest quality at or below the settings' quality whose output
// fits, found with few full encodes. The curve of an averaged small copy predicts where the
// limit falls; each full encode corrects the prediction. Below the lowest allowed quality the
// image is shrunk step by step when the settings allow it, else the smallest output is kept and
// reported as over the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/decoded_image.hpp"
#include "core/records.hpp"

namespace quenbly::jobs {

// Full encodes one search at one size may spend (the first is at the top quality).
inline constexpr unsigned kMaxEncodesPerSize = 6;
// Sizes tried below the image's own when smaller dimensions are allowed.
inline constexpr unsigned kMaxShrinkSteps = 6;

struct LimitedEncoding {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint8_t> quality;  // none for a format without a quality (TIFF, BMP)
  std::uint32_t width = 0;              // of the output
  std::uint32_t height = 0;
  bool shrunk = false;
  bool fits = false;
  unsigned full_encodes = 0;  // every size's together
};

// The qualities whose outputs differ for this format, best first, from `top` down to `lowest`:
// WebP from 95 and an unresized PNG from 70 are lossless, so their top stands for all of those.
std::vector<std::uint8_t> quality_ladder(std::string_view format, std::uint8_t top, std::uint8_t lowest, bool resized);

// Encodes `image` in the effective format under `settings.max_size` (which must be set).
// Fails only when an encoder fails.
std::expected<LimitedEncoding, std::string> encode_within_limit(const compressor::DecodedImage& image,
                                                                std::string_view input_format,
                                                                const CompressSettings& settings, bool resized);

}  // namespace quenbly::jobs
