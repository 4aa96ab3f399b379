// Which files the engine accepts, which extension an output gets, and which encoder makes it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/decoded_image.hpp"
#include "core/records.hpp"

namespace quenbly::compressor {

// "jpg", "png", "webp", "avif", "bmp" or "tiff" from how the (Unicode lower-cased) path ends.
std::optional<std::string> detect_format(std::string_view path);

// The extension an output gets; "original" stands for the input format.
std::string output_extension(std::string_view input_format, std::string_view output_format);

// Encodes the image in the effective format (the requested one, or the input format for
// "original"). `resized` says the resize step changed the image's size.
std::expected<std::vector<std::uint8_t>, std::string> compress_with_context(const DecodedImage& image,
                                                                            std::string_view input_format,
                                                                            const CompressSettings& settings,
                                                                            bool resized);
// The same, giving up the image: the JPEG, WebP and AVIF encoders release its memory as soon as
// they no longer need it (before they are done), which lowers a batch's peak memory.
std::expected<std::vector<std::uint8_t>, std::string> compress_with_context(DecodedImage&& image,
                                                                            std::string_view input_format,
                                                                            const CompressSettings& settings,
                                                                            bool resized);

}  // namespace quenbly::compressor
