// Decoding source files into decoded images; the decoder is chosen by the file's content (the
// extension decides only where no format's signature matches).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "compressor/decoded_image.hpp"
#include "compressor/pixel_buffer.hpp"
#include "core/records.hpp"

namespace quenbly::compressor {

// Decodes the whole file, turned into display orientation. Fails with the file system's or the
// decoder's text.
std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path);

// A decode that may come back smaller than the picture, for callers that shrink it anyway:
// `width` and `height` are always the full display size, and a file fails exactly when
// decode_image fails on it. A reduced image holds one pixel per `reduction` x `reduction` pixels
// of the picture; where a side is not a multiple of `reduction` its last pixel covers only the
// rest (`image.width` is width / reduction rounded up), so the picture spans width / reduction
// of its pixels, not image.width.
struct ReducedDecode {
  DecodedImage image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t reduction = 1;
  // A decode for a resize step that shrinks (decode_image_for_resize) leaves two things to the
  // step, which then works on a far smaller picture: `orientation`, the EXIF orientation that
  // still turns the image upright (`reduction` and the spans above then apply to the stored axes,
  // which orientations 5 to 8 swap), and for a JPEG its pixels in `unzeroed`, image.pixels then
  // being empty. Any other decode is upright (1) with its pixels in image.pixels.
  int orientation = 1;
  PixelBuffer unzeroed{};
  // The format the file was read as (by its content), for the decodes that read a file.
  std::string format{};

  const std::uint8_t* pixels() const { return image.pixels.empty() ? unzeroed.data() : image.pixels.data(); }
};

// For a small preview: a JPEG comes back reduced by DCT scaling (1/2, 1/4 or 1/8) as far as both
// sides stay at least `min_side` (0: not reduced), which skips most of the work on a photo; other
// formats come back whole.
std::expected<ReducedDecode, std::string> decode_image_for_preview(const std::filesystem::path& path,
                                                                   std::uint32_t min_side);

// For a resize step (none: the whole image): a JPEG that the step shrinks to a third or less
// comes back reduced by DCT scaling as far as it stays at least three times the step's size on
// both sides; apply_resize_step then gives it exactly the size the whole image would get. CMYK
// JPEGs and other formats come back whole. What the step shrinks may come back not yet upright.
std::expected<ReducedDecode, std::string> decode_image_for_resize(const std::filesystem::path& path,
                                                                  const std::optional<ResizeStep>& step);

}  // namespace quenbly::compressor
