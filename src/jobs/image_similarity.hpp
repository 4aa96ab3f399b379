// How alike two pictures look, as one number: the structural similarity index (SSIM) of their
// luma, the standard measure image codecs are tuned and compared with.
#pragma once

#include <expected>
#include <string>

#include "compressor/decoded_image.hpp"

namespace quenbly::jobs {

// Mean SSIM (Wang, Bovik, Sheikh and Simoncelli, 2004; constants K1 = 0.01, K2 = 0.03, L = 255)
// over 8 x 8 windows placed every 4 pixels, of the BT.601 luma of two 8-bit RGB or RGBA images of
// the same size; transparent pixels are seen over mid grey. 1 means identical; lower is less
// alike. An image smaller than one window is one window. Fails for different sizes.
std::expected<double, std::string> structural_similarity(const compressor::DecodedImage& a,
                                                         const compressor::DecodedImage& b);

}  // namespace quenbly::jobs
