// JPEG output through mozjpeg: progressive, the library's default (maximum-compression) profile.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor::jpeg {

// The JPEG bytes of the image (alpha dropped without compositing), or "mozjpeg compression failed".
std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality);
// The same, giving up the image: its memory is released while it is encoded, and it is left empty.
std::expected<std::vector<std::uint8_t>, std::string> compress(DecodedImage&& image, std::uint8_t quality);

}  // namespace quenbly::compressor::jpeg
