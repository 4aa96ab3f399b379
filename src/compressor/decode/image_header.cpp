#include "compressor/decode/image_header.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "compressor/decode/format_readers.hpp"
#include "compressor/formats.hpp"
#include "core/image_signature.hpp"

namespace quenbly::compressor {
namespace {

using HeaderReader = HeaderResult (*)(ByteSource&);

HeaderReader reader_for_format(std::string_view format) {
  if (format == "jpg") return read_jpeg_header;
  if (format == "png") return read_png_header;
  if (format == "webp") return read_webp_header;
  if (format == "tiff") return read_tiff_header;
  if (format == "bmp") return read_bmp_header;
  if (format == "avif") return read_avif_header;
  return nullptr;
}

}  // namespace

std::expected<ImageDimensions, std::string> read_image_dimensions(const std::filesystem::path& path) {
  auto source = FileByteSource::open(path);
  if (!source) return std::unexpected(source.error());
  std::array<std::uint8_t, kImageSignatureBytes> head{};
  const std::size_t got = source->read_at(0, head);
  auto format = sniff_image_format(std::span(head).first(got));
  const auto by_extension = detect_format(path.string());
  if (!format && by_extension) format = *by_extension;
  const HeaderReader reader = format ? reader_for_format(*format) : nullptr;
  if (!reader) return std::unexpected(std::string(kUnsupportedImageFormat));
  return reader(*source);
}

}  // namespace quenbly::compressor
