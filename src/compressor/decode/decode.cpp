#include "compressor/decode/decode.hpp"

#include <algorithm>

#include "compressor/decode/format_readers.hpp"
#include "compressor/format_registry.hpp"
#include "compressor/resize/resize.hpp"
#include "core/file_io.hpp"

namespace quenbly::compressor {
namespace {

std::string with_thousands_separators(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// The file's bytes and the format they hold; the extension decides only where no signature
// matches.
struct SourceBytes {
  std::vector<std::uint8_t> bytes;
  const ImageFormat* format = nullptr;
};

std::expected<SourceBytes, std::string> read_source(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto head = std::span<const std::uint8_t>(*bytes).first(std::min(bytes->size(), kSignatureBytes));
  const ImageFormat* format = format_of_file(head, path.native());
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  return SourceBytes{std::move(*bytes), format};
}

// Decodes reduced where the format allows it, else whole.
std::expected<ReducedDecode, std::string> decode_reduced(const std::filesystem::path& path,
                                                         const ReductionFloor& floor) {
  auto source = read_source(path);
  if (!source) return std::unexpected(source.error());
  const ImageFormat& format = *source->format;
  auto reduced = [&]() -> std::expected<ReducedDecode, std::string> {
    if (format.decode_reduced) return format.decode_reduced(source->bytes, floor);
    auto image = format.decode(source->bytes);
    if (!image) return std::unexpected(image.error());
    const std::uint32_t width = image->width, height = image->height;
    return ReducedDecode{std::move(*image), width, height, 1};
  }();
  if (reduced) reduced->format = format.name;
  return reduced;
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
  auto source = read_source(path);
  if (!source) return std::unexpected(source.error());
  return source->format->decode(source->bytes);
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
