#include "compressor/decode/decode.hpp"

#include "compressor/decode/format_readers.hpp"
#include "compressor/formats.hpp"
#include "core/file_io.hpp"

namespace quenbly::compressor {
namespace {

std::string with_thousands_separators(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

DecodeResult decode_as(std::string_view format, std::span<const std::uint8_t> bytes) {
  if (format == "jpg") return decode_jpeg(bytes);
  if (format == "png") return decode_png(bytes);
  if (format == "webp") return decode_webp(bytes);
  if (format == "tiff") return decode_tiff(bytes);
  if (format == "bmp") return decode_bmp(bytes);
  if (format == "avif") return decode_avif(bytes);
  return std::unexpected(std::string(kUnsupportedImageFormat));
}

}  // namespace

std::expected<void, std::string> check_decode_limit(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("The image has no pixels"));
  // Each side fits in 32 bits here, so the product cannot overflow.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > kDecodePixelLimit)
    return std::unexpected("The image is " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels, more than the decode limit of " +
                           with_thousands_separators(kDecodePixelLimit) + " pixels");
  return {};
}

std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path) {
  const auto format = detect_format(path.string());
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_as(*format, *bytes);
}

std::expected<PreviewDecode, std::string> decode_image_for_preview(const std::filesystem::path& path,
                                                                   std::uint32_t min_side) {
  const auto format = detect_format(path.string());
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (*format == "jpg") return decode_jpeg_for_preview(*bytes, min_side);
  auto image = decode_as(*format, *bytes);
  if (!image) return std::unexpected(image.error());
  const std::uint32_t width = image->width, height = image->height;
  return PreviewDecode{std::move(*image), width, height};
}

}  // namespace quenbly::compressor
