// EXIF orientation: reading the tag from an EXIF blob and turning decoded pixels into display
// orientation, so that a phone photo stored sideways comes out upright.
#pragma once

#include <cstdint>
#include <span>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {

// The Orientation tag (1..8) of IFD0 in an EXIF blob, with or without the "Exif\0\0" prefix;
// 1 when the blob has no valid tag.
int exif_orientation(std::span<const std::uint8_t> exif);

// Orientations 5 to 8 store the picture transposed: display width is the stored height.
inline bool orientation_swaps_axes(int orientation) { return orientation >= 5 && orientation <= 8; }

// The image turned from the stored orientation into display orientation (any layout).
DecodedImage orient_for_display(DecodedImage image, int orientation);

}  // namespace quenbly::compressor
