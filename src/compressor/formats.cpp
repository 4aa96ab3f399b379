/*
 * Turns format names and settings into decisions and encoder calls through the format registry.
 * Both compress_with_context overloads wrap the image and go through dispatch, which resolves
 * \"original\" and calls the chosen encoder. Lossless JPEG recompression is a separate path
 * working on file bytes instead of decoded pixels.
 */
#include "compressor/formats.hpp"

#include "compressor/format_registry.hpp"

namespace quenbly::compressor {
namespace {

std::expected<std::vector<std::uint8_t>, std::string> dispatch(EncodeInput input, std::string_view input_format,
                                                               const CompressSettings& settings, bool resized) {
  const std::string_view name = effective_format(input_format, settings.output_format);
  const ImageFormat* format = format_named(name);
  // Also refuses a known format that has no encoder, such as an explicitly requested \"heic\".
  if (!format || !format->encode) return std::unexpected("Unsupported format: " + std::string(name));
  return format->encode(input, settings.quality, resized);
}

}  // namespace

std::optional<std::string> detect_format(std::string_view path) {
  const ImageFormat* format = format_of_path(path);
  return format ? std::optional<std::string>(format->name) : std::nullopt;
}

std::string output_extension(std::string_view input_format, std::string_view output_format) {
  const std::string_view name = effective_format(input_format, output_format);
  const ImageFormat* format = format_named(name);
  // HEIC input with \"original\" gives \"jpg\"; an unknown name becomes the extension itself.
  return std::string(format ? format->output_extension() : name);
}

bool same_format(std::string_view a, std::string_view b) {
  const ImageFormat* format = format_named(a);
  // Unknown names are compared as text; by pointer, any two would both be null and count as equal.
  return format ? format == format_named(b) : a == b;
}

bool recompresses_losslessly(std::string_view input_format, const CompressSettings& settings, bool resized) {
  const ImageFormat* output = format_named(effective_format(input_format, settings.output_format));
  // JPEG to \"original\" gives false, since the JPEG record has no recompress_jpeg.
  return !resized && settings.quality >= 100 && format_named(input_format) == format_named("jpg") && output &&
         output->recompress_jpeg;
}

std::expected<std::vector<std::uint8_t>, std::string> recompress_losslessly(std::span<const std::uint8_t> source,
                                                                            const CompressSettings& settings) {
  // Quality, resizing and input format are not checked here, so ask recompresses_losslessly first.
  const ImageFormat* output = format_named(settings.output_format);
  if (!output || !output->recompress_jpeg) return std::unexpected("Unsupported format: " + settings.output_format);
  return output->recompress_jpeg(source);
}

std::expected<std::vector<std::uint8_t>, std::string> compress_with_context(const DecodedImage& image,
                                                                            std::string_view input_format,
                                                                            const CompressSettings& settings,
                                                                            bool resized) {
  return dispatch(EncodeInput{image}, input_format, settings, resized);
}

std::expected<std::vector<std::uint8_t>, std::string> compress_with_context(DecodedImage&& image,
                                                                            std::string_view input_format,
                                                                            const CompressSettings& settings,
                                                                            bool resized) {
  // Both fields refer to the caller's object, which may be empty afterwards, even when encoding
  // fails.
  return dispatch(EncodeInput{image, &image}, input_format, settings, resized);
}

}  // namespace quenbly::compressor
