// The batch's resize step: the size a ResizeStep asks of an image, and shrinking it to that size.
// The step only ever shrinks; an image it does not shrink passes through untouched.
#pragma once

#include <cstdint>
#include <optional>

#include "compressor/decode/decode.hpp"
#include "compressor/decoded_image.hpp"
#include "core/records.hpp"

namespace quenbly::compressor {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The new size for a width x height image, or nothing when the step leaves it untouched. A size
// is only returned when it is smaller, so "the step resized the image" is exactly "this has a value".
std::optional<ImageSize> resize_target(std::uint32_t width, std::uint32_t height, const ResizeStep& step);

// The image resampled (three-lobe Lanczos, layout kept) to resize_target's size, or the same
// image untouched. Never fails.
DecodedImage apply_resize_step(DecodedImage image, const ResizeStep& step);

// The same for an image decoded for the step (decode_image_for_resize), perhaps already reduced:
// the size follows from the full size, so it is the one the whole image would get.
DecodedImage apply_resize_step(ReducedDecode decoded, const ResizeStep& step);

}  // namespace quenbly::compressor
