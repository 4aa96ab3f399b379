#include "compressor/formats.hpp"

#include <array>
#include <utility>

#include "compressor/encode/avif.hpp"
#include "compressor/encode/bmp.hpp"
#include "compressor/encode/jpeg.hpp"
#include "compressor/encode/png.hpp"
#include "compressor/encode/tiff.hpp"
#include "compressor/encode/webp.hpp"
#include "core/text.hpp"

namespace quenbly::compressor {

std::optional<std::string> detect_format(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> endings{{
      {".avif", "avif"},
      {".bmp", "bmp"},
      {".png", "png"},
      {".jpg", "jpg"},
      {".jpeg", "jpg"},
      {".tif", "tiff"},
      {".tiff", "tiff"},
      {".webp", "webp"},
  }};
  const std::string lower = unicode_lowercase(path);
  for (const auto& [ending, format] : endings)
    if (lower.ends_with(ending)) return std::string(format);
  return std::nullopt;
}

std::string output_extension(std::string_view input_format, std::string_view output_format) {
  std::string_view format = output_format == "original" ? input_format : output_format;
  if (format == "jpg" || format == "jpeg") return "jpg";
  if (format == "tif") return "tiff";
  return std::string(format);
}

namespace {

// One dispatch for both forms: an image given up (DecodedImage&&) goes on to the encoders that
// can release it early; the others take it by const reference either way.
template <class Image>
std::expected<std::vector<std::uint8_t>, std::string> dispatch(Image&& image, std::string_view input_format,
                                                               const CompressSettings& settings, bool resized) {
  const std::string_view format =
      settings.output_format == "original" ? input_format : std::string_view(settings.output_format);
  if (format == "png")
    return resized ? png::compress_resized(image, settings.quality) : png::compress(image, settings.quality);
  if (format == "jpg" || format == "jpeg") return jpeg::compress(std::forward<Image>(image), settings.quality);
  if (format == "webp") return webp::compress(std::forward<Image>(image), settings.quality);
  if (format == "avif") return avif::compress(std::forward<Image>(image), settings.quality);
  if (format == "tiff" || format == "tif") return tiff::compress(image);
  if (format == "bmp") return bmp::compress(image);
  return std::unexpected("Unsupported format: " + std::string(format));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress_with_context(const DecodedImage& image,
                                                                            std::string_view input_format,
                                                                            const CompressSettings& settings,
                                                                            bool resized) {
  return dispatch(image, input_format, settings, resized);
}

std::expected<std::vector<std::uint8_t>, std::string> compress_with_context(DecodedImage&& image,
                                                                            std::string_view input_format,
                                                                            const CompressSettings& settings,
                                                                            bool resized) {
  return dispatch(std::move(image), input_format, settings, resized);
}

}  // namespace quenbly::compressor
