// Which files the engine accepts, which extension an output gets, and which encoder makes it: the
// questions the batch and intake ask, answered from the format registry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/decoded_image.hpp"
#include "core/records.hpp"

namespace quenbly::compressor {

// The canonical format name ("jpg", "png", "tiff", ...) a path's (Unicode lower-cased) extension
// names. Only a filter: decoding goes by the content.
std::optional<std::string> detect_format(std::string_view path);

// The extension an output gets; "original" stands for the input format.
std::string output_extension(std::string_view input_format, std::string_view output_format);

// Whether two format names (aliases included) name the same format.
bool same_format(std::string_view a, std::string_view b);

// Whether the source file is recompressed without loss instead of re-encoded: a JPEG, unresized,
// at quality 100, into a format that can hold it so (JPEG XL); its exact bytes can be restored.
bool recompresses_losslessly(std::string_view input_format, const CompressSettings& settings, bool resized);
// That recompression of the source's bytes.
std::expected<std::vector<std::uint8_t>, std::string> recompress_losslessly(std::span<const std::uint8_t> source,
                                                                            const CompressSettings& settings);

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
