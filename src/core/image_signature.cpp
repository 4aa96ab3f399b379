/*
 * Matches a file's leading bytes against fixed signatures to get a short format name, which a
 * second lookup turns into a media type. Both give nothing for what they don't know.
 */
#include "core/image_signature.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace quenbly {
namespace {

bool starts_with(std::span<const std::uint8_t> head, std::string_view signature, std::size_t at = 0) {
  // The size test comes first, so a short head is a plain mismatch and memcmp never reads past its
  // end.
  return head.size() >= at + signature.size() && std::memcmp(head.data() + at, signature.data(), signature.size()) == 0;
}

}  // namespace

std::optional<std::string_view> sniff_image_format(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if (starts_with(head, "\xFF\xD8\xFF"sv)) return "jpg";
  if (head.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()))
    return "png";
  if (starts_with(head, "RIFF"sv) && starts_with(head, "WEBP"sv, 8)) return "webp";
  // The sv literals keep their NUL bytes, so all four bytes are compared.
  if (starts_with(head, "II*\0"sv) || starts_with(head, "MM\0*"sv) || starts_with(head, "II+\0"sv) ||
      starts_with(head, "MM\0+"sv))
    return "tiff";
  if (starts_with(head, "BM"sv)) return "bmp";
  // The brand follows "ftyp" at bytes 8 to 11, so a match needs 12 bytes.
  if (starts_with(head, "ftyp"sv, 4)) {
    for (const auto brand : {"avif"sv, "avis"sv, "mif1"sv, "msf1"sv, "heic"sv, "heix"sv})
      if (starts_with(head, brand, 8)) return "avif";
  }
  return std::nullopt;
}

std::optional<std::string_view> image_media_type(std::string_view format) {
  if (format == "jpg") return "image/jpeg";
  if (format == "png") return "image/png";
  if (format == "webp") return "image/webp";
  if (format == "tiff") return "image/tiff";
  if (format == "bmp") return "image/bmp";
  if (format == "avif") return "image/avif";
  return std::nullopt;
}

}  // namespace quenbly
