/*
 * Opens the file, picks its entry in the format registry from the leading bytes and the path, and
 * leaves the rest to that entry. Measuring hands the source already open to the entry's own header
 * reader; naming stops at the entry. A file that cannot be opened and a format that is not found
 * each end with an error text.
 */
#include "compressor/decode/image_header.hpp"

#include <array>

#include "compressor/decode/format_readers.hpp"
#include "compressor/format_registry.hpp"

namespace quenbly::compressor {
namespace {

const ImageFormat* format_of_source(ByteSource& source, const std::filesystem::path& path) {
  std::array<std::uint8_t, kSignatureBytes> head{};
  // Only the bytes actually read are matched, so a short file's zero fill cannot count as content.
  const std::size_t got = source.read_at(0, head);
  return format_of_file(std::span(head).first(got), path.native());
}

}  // namespace

std::expected<ImageDimensions, std::string> read_image_dimensions(const std::filesystem::path& path) {
  auto source = FileByteSource::open(path);
  if (!source) return std::unexpected(source.error());
  const ImageFormat* format = format_of_source(*source, path);
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  return format->read_header(*source);
}

std::expected<std::string, std::string> read_image_format(const std::filesystem::path& path) {
  auto source = FileByteSource::open(path);
  if (!source) return std::unexpected(source.error());
  const ImageFormat* format = format_of_source(*source, path);
  if (!format) return std::unexpected(std::string(kUnsupportedImageFormat));
  return std::string(format->name);
}

}  // namespace quenbly::compressor
