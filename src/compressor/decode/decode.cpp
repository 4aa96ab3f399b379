#include "compressor/decode/decode.hpp"

#include <algorithm>

#include "compressor/decode/format_readers.hpp"
#include "compressor/formats.hpp"
#include "compressor/resize/resize.hpp"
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

// Decodes reduced where the format allows it (JPEG), else whole.
std::expected<ReducedDecode, std::string> decode_reduced(const std::filesystem::path& path,
                                                         const ReductionFloor& floor) {
  const auto format = detect_format(path.string());
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (*format == "jpg") return decode_jpeg_reduced(*bytes, floor);
  auto image = decode_as(*format, *bytes);
  if (!image) return std::unexpected(image.error());
  const std::uint32_t width = image->width, height = image->height;
  return ReducedDecode{std::move(*image), width, height, 1};
}

}  // namespace

std::expected<void, std::string> check_decode_limit(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("The image has no pixels"));
  // Each side fits in 32 bits here, so the product cannot overflow.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > kDecodePixelLimit)
    return std::unexpected("The image is " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels, more than the decode limit of " + with_thousands_separators(kDecodePixelLimit) +
                           " pixels");
  return {};
}

std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path) {
  const auto format = detect_format(path.string());
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_as(*format, *bytes);
}

std::expected<ReducedDecode, std::string> decode_image_for_preview(const std::filesystem::path& path,
                                                                   std::uint32_t min_side) {
  return decode_reduced(path, [min_side](ImageDimensions full, bool) {
    return Reduction{min_side == 0 ? full : ImageDimensions{min_side, min_side}};
  });
}

std::expected<ReducedDecode, std::string> decode_image_for_resize(const std::filesystem::path& path,
                                                                  const std::optional<ResizeStep>& step) {
  return decode_reduced(path, [&step](ImageDimensions full, bool cmyk) {
    const auto target = step ? resize_target(full.width, full.height, *step) : std::nullopt;
    if (!target) return Reduction{full};
    // CMYK becomes RGB through products of its samples: averaged before that, colours shift
    // (29 to 33 dB PSNR from the whole decode's result on the corpus's CMYK files).
    if (cmyk) return Reduction{full, true};
    // DCT scaling works block by block, a coarse filter: Lanczos does at least the last third of
    // the shrink. Leaving it only the last half, pixel-sharp small pictures came out at 42 to
    // 44 dB PSNR from the whole decode's result, and a 3000 px screenshot of small text shrunk
    // to 800 px at 39 dB; with a third, every corpus JPEG and that screenshot above 48 dB.
    return Reduction{{std::min(full.width, 3 * target->width), std::min(full.height, 3 * target->height)}, true};
  });
}

}  // namespace quenbly::compressor
