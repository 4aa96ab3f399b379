// The zlib streams inside PNG files, through libdeflate: compressing at a level with an optional
// size bound, inflating to an exactly known size, and the chunk CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenbly::compressor::png {

// The zlib stream of `data` at libdeflate `level` (0 to 12), or nothing when it would be larger
// than `max_size` bytes (a caller that only wants a result smaller than what it already has).
std::optional<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> data, int level,
                                                       std::size_t max_size = SIZE_MAX);

// Inflates a zlib stream that must hold exactly `size` bytes.
std::expected<std::vector<std::uint8_t>, std::string> zlib_decompress(std::span<const std::uint8_t> stream,
                                                                      std::size_t size);

// CRC-32 of the bytes, continuing from `crc` (0 to start).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace quenbly::compressor::png
