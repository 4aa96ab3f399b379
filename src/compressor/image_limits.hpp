// Facts about image files that several readers and writers share: the largest image any decoder
// expands in memory, and the signature every PNG file starts with. Header-only, so the PNG
// optimiser (a library of its own) shares them.
#pragma once

#include <array>
#include <cstdint>

namespace quenbly::compressor {

// 16383 x 16383: larger images are refused from their header, before any pixel buffer is allocated.
inline constexpr std::uint64_t kDecodePixelLimit = 268'402'689;

inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace quenbly::compressor
