/*
 * Loads a whole file into memory and, when detect_format answers "jpg" for its path, decompresses
 * it to RGB with TurboJPEG; any other answer is an error. Failures of the read, the decoder or the
 * format check all come back as text in the std::expected.
 */
#include "compressor/decode.hpp"

#include <turbojpeg.h>

#include <memory>

#include "compressor/formats.hpp"
#include "core/file_io.hpp"

namespace quenbly::compressor {
namespace {

std::expected<DecodedImage, std::string> decode_jpeg(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), tjDestroy);
  // Without a handle there is no per-instance error to ask for, so the global text is used.
  if (!handle) return std::unexpected(std::string(tjGetErrorStr()));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The header comes first because its dimensions size the pixel buffer that tjDecompress2 fills.
  if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0)
    return std::unexpected(std::string(tjGetErrorStr2(handle.get())));
  DecodedImage image = make_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                  PixelLayout::Rgb);
  // Pitch 0 means rows without padding: a 100-pixel-wide image takes exactly 300 bytes per row.
  if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), image.pixels.data(), width, 0, height,
                    TJPF_RGB, 0) != 0)
    return std::unexpected(std::string(tjGetErrorStr2(handle.get())));
  return image;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto format = detect_format(path.string());
  if (format == "jpg") return decode_jpeg(*bytes);
  return std::unexpected("The image format could not be determined or is not supported");
}

}  // namespace quenbly::compressor
