// Decoding source files into decoded images; the decoder is chosen by the file's extension.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {

// Decodes the whole file, turned into display orientation. Fails with the file system's or the
// decoder's text.
std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path);

}  // namespace quenbly::compressor
