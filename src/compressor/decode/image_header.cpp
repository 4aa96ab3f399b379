#include "compressor/decode/image_header.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "compressor/decode/format_readers.hpp"
#include "compressor/formats.hpp"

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

bool starts_with(std::span<const std::uint8_t> head, std::string_view signature, std::size_t at = 0) {
  return head.size() >= at + signature.size() && std::memcmp(head.data() + at, signature.data(), signature.size()) == 0;
}

// The format named by the file's signature, if it has a known one.
std::optional<std::string_view> sniff_format(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if (starts_with(head, "\xFF\xD8\xFF"sv)) return "jpg";
  if (head.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()))
    return "png";
  if (starts_with(head, "RIFF"sv) && starts_with(head, "WEBP"sv, 8)) return "webp";
  if (starts_with(head, "II*\0"sv) || starts_with(head, "MM\0*"sv) || starts_with(head, "II+\0"sv) ||
      starts_with(head, "MM\0+"sv))
    return "tiff";
  if (starts_with(head, "BM"sv)) return "bmp";
  if (starts_with(head, "ftyp"sv, 4)) {
    for (const auto brand : {"avif"sv, "avis"sv, "mif1"sv, "msf1"sv, "heic"sv, "heix"sv})
      if (starts_with(head, brand, 8)) return "avif";
  }
  return std::nullopt;
}

}  // namespace

std::expected<ImageDimensions, std::string> read_image_dimensions(const std::filesystem::path& path) {
  auto source = FileByteSource::open(path);
  if (!source) return std::unexpected(source.error());
  std::array<std::uint8_t, 16> head{};
  const std::size_t got = source->read_at(0, head);
  auto format = sniff_format(std::span(head).first(got));
  const auto by_extension = detect_format(path.string());
  if (!format && by_extension) format = *by_extension;
  const HeaderReader reader = format ? reader_for_format(*format) : nullptr;
  if (!reader) return std::unexpected(std::string(kUnsupportedImageFormat));
  return reader(*source);
}

}  // namespace quenbly::compressor
