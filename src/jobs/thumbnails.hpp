// List previews for intake: an 80 x 80 PNG preview of a decoded image, and the drawn SVG
// placeholder for images that are only measured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::jobs {

inline constexpr std::uint32_t kThumbnailBox = 80;
// Reduced decodes for previews keep at least this much on each side: with two or more source
// pixels per preview pixel, the preview matches one made from the whole image.
inline constexpr std::uint32_t kPreviewDecodeMinSide = 2 * kThumbnailBox;

struct ThumbnailSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ThumbnailSize&) const = default;
};

// The image scaled to fit the box, up or down, each side rounded half away from zero, at least 1.
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// Fast sampling in the image's own layout: when shrinking, each source pixel is averaged into
// exactly one target pixel; when enlarging, each target pixel takes the source pixel it falls on.
compressor::DecodedImage sample_thumbnail(const compressor::DecodedImage& image, ThumbnailSize size);

// A plain 8-bit RGBA PNG with libpng's default settings. On a libpng failure, whatever bytes were
// written so far.
std::vector<std::uint8_t> encode_png_rgba8(const compressor::DecodedImage& rgba);

// "data:image/png;base64," and the PNG preview of a width x height image; `pixels` may be a reduced
// rendering of it (see decode_image_for_preview), the preview's size follows the full size.
std::string generate_thumbnail(const compressor::DecodedImage& pixels, std::uint32_t width, std::uint32_t height);

// "data:image/svg+xml;base64," and a drawn card showing the upper-cased extension ("IMG" without
// one) and the size as WIDTHxHEIGHT.
std::string generate_placeholder_thumbnail(std::string_view path, std::uint32_t width, std::uint32_t height);

}  // namespace quenbly::jobs
