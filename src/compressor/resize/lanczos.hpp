// Three-lobe Lanczos resampling of decoded images, applied separably (rows, then columns), in the
// image's own pixel layout.
#pragma once

#include <cstdint>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {

// The image resampled to width x height, same layout and sample type. Colours are filtered
// premultiplied by alpha, so fully transparent pixels lend no colour to their neighbours; outputs
// are clamped to the sample range (0..1 for F32), which also removes the filter's overshoot.
// Single-threaded: callers already run one image per thread.
DecodedImage lanczos_resize(const DecodedImage& image, std::uint32_t width, std::uint32_t height);

// The same for `pixels` laid out as `shape` says (its own pixels are not read), whose picture
// spans only `source_width` x `source_height` of them, from the top left corner (at most
// shape.width x shape.height, more than one pixel less on neither side): a DCT-reduced decode
// whose last column and row cover part of a pixel's worth.
DecodedImage lanczos_resize(const std::uint8_t* pixels, const DecodedImage& shape, std::uint32_t width,
                            std::uint32_t height, double source_width, double source_height);

}  // namespace quenbly::compressor
