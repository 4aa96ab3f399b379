// Facts about image files that several readers and writers share: the largest image any decoder
// expands in memory, and the signature every PNG file starts with (kept in core with the other
// signatures). Header-only, so the PNG optimiser (a library of its own) shares them.
#pragma once

#include <cstdint>

#include "core/image_signature.hpp"

namespace quenbly::compressor {

// 16383 x 16383: larger images are refused from their header, before any pixel buffer is allocated.
inline constexpr std::uint64_t kDecodePixelLimit = 268'402'689;

using quenbly::kPngSignature;  // kept with the other signatures

}  // namespace quenbly::compressor
