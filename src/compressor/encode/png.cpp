/*
 * Writes PNG files either as a palette image, reduced with libimagequant, or as lossless RGBA.
 * Both public compress functions convert to 8-bit RGBA and use the quality to pick a path and to
 * decide whether the PNG optimiser runs. The palette path falls back to lossless_only when
 * quantising, remapping or writing the indexed image fails, so such an input still gets a PNG
 * attempt. Bad buffer sizes and rejected quantiser settings are returned as errors instead.
 */
#include "compressor/encode/png.hpp"

#include <libimagequant.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "compressor/png_optimizer/optimizer.hpp"
#include "compressor/png_optimizer/raster.hpp"
#include "compressor/png_optimizer/writer.hpp"

namespace quenbly::compressor::png {
namespace {

// Used in two ways: compress stops quantising from this quality on, while compress_resized always
// tries to quantise and only starts running the optimiser here.
constexpr std::uint8_t kLosslessFromQuality = 70;
constexpr int kQuantiserSpeed = 4;
constexpr float kLightDithering = 0.6f;  // the indexed PNG is the final output
constexpr float kFullDithering = 0.9f;   // the optimiser's deflate absorbs the extra noise
// zlib's default level: what a PNG encoder uses unless told otherwise.
constexpr int kEncoderDefaultLevel = 6;
// For a raster kept lossless; the thorough preset below is for the indexed PNG.
constexpr int kFastPreset = 1;
constexpr int kThoroughPreset = 2;

// libimagequant reports failures as codes; its own names for them are the messages.
std::string quantiser_error(liq_error error) {
  // There is no default case: a code outside this list leaves the switch and is reported by its
  // number.
  switch (error) {
    case LIQ_OK:
      return "OK";
    case LIQ_QUALITY_TOO_LOW:
      return "QUALITY_TOO_LOW";
    case LIQ_VALUE_OUT_OF_RANGE:
      return "VALUE_OUT_OF_RANGE";
    case LIQ_OUT_OF_MEMORY:
      return "OUT_OF_MEMORY";
    case LIQ_ABORTED:
      return "ABORTED";
    case LIQ_BITMAP_NOT_AVAILABLE:
      return "BITMAP_NOT_AVAILABLE";
    case LIQ_BUFFER_TOO_SMALL:
      return "BUFFER_TOO_SMALL";
    case LIQ_INVALID_POINTER:
      return "INVALID_POINTER";
    case LIQ_UNSUPPORTED:
      return "UNSUPPORTED";
  }
  return "quantiser error " + std::to_string(static_cast<int>(error));
}

std::expected<void, std::string> check_buffer(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height) {
  // The quantiser is handed a bare pointer with no length, so a short buffer would be read past
  // its end. A 10x10 image needs exactly 400 bytes.
  if (rgba.size() != std::size_t(width) * height * 4)
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  return {};
}

// One overload for each handle type, so a single deleter serves all three owners below.
struct QuantiserDeleter {
  void operator()(liq_attr* attributes) const { liq_attr_destroy(attributes); }
  void operator()(liq_image* image) const { liq_image_destroy(image); }
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};
using Attributes = std::unique_ptr<liq_attr, QuantiserDeleter>;
using QuantiserImage = std::unique_ptr<liq_image, QuantiserDeleter>;
using Quantised = std::unique_ptr<liq_result, QuantiserDeleter>;

// The indexed PNG of a remapped image, or nothing when it cannot be written.
std::optional<std::vector<std::uint8_t>> remap_and_encode(liq_result* result, liq_image* image, std::uint32_t width,
                                                          std::uint32_t height, float dithering) {
  // Has to be set before remapping, which is when dithering is applied.
  if (liq_set_dithering_level(result, dithering) != LIQ_OK) return std::nullopt;
  PngRaster raster;
  raster.width = width;
  raster.height = height;
  raster.colour_type = ColourType::Palette;
  raster.bit_depth = 8;
  // One byte for each pixel, its palette index at bit depth 8, with no filter bytes between rows.
  raster.rows.resize(std::size_t(width) * height);
  if (liq_write_remapped_image(result, image, raster.rows.data(), raster.rows.size()) != LIQ_OK) return std::nullopt;
  // The palette is final only after remapping.
  const liq_palette* palette = liq_get_palette(result);
  if (!palette || palette->count == 0) return std::nullopt;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    raster.palette.push_back({c.r, c.g, c.b, c.a});
  }
  // Rows stay unfiltered: palette indices are labels, so differences between neighbours carry
  // little meaning. A write error is dropped here, and the caller falls back to lossless.
  auto png = encode_png(raster, FilterStrategy::None, kEncoderDefaultLevel, PaletteAlpha::EveryEntry);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace

PngBytes quantize_then_optimize(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                std::uint8_t quality, bool skip_optimizer) {
  if (auto ok = check_buffer(rgba, width, height); !ok) return std::unexpected(ok.error());
  Attributes attributes(liq_attr_create());
  if (!attributes) return std::unexpected(quantiser_error(LIQ_OUT_OF_MEMORY));
  liq_set_speed(attributes.get(), kQuantiserSpeed);
  // The lowest quality the quantiser may accept, truncated to an integer: quality 69 gives 37.95,
  // so the range is 37 to 69.
  const int minimum = std::min(static_cast<int>(static_cast<float>(quality) * 0.55f), 255);
  const int target = std::min<int>(quality, 100);
  if (const liq_error error = liq_set_quality(attributes.get(), minimum, target); error != LIQ_OK)
    return std::unexpected(quantiser_error(error));

  // The library takes int dimensions, so this must come before the casts below.
  if (width > INT_MAX || height > INT_MAX) return std::unexpected(quantiser_error(LIQ_VALUE_OUT_OF_RANGE));
  // The image refers to the caller's pixels instead of copying them, so `rgba` has to outlive it.
  // The final 0 selects the library's default gamma.
  QuantiserImage image(
      liq_image_create_rgba(attributes.get(), rgba.data(), static_cast<int>(width), static_cast<int>(height), 0));
  if (!image) return std::unexpected(quantiser_error(LIQ_VALUE_OUT_OF_RANGE));

  // Falling short of the minimum quality is not an error: such images stay lossless.
  liq_result* raw_result = nullptr;
  // Every failure code leads to the fallback, not only a quality that is too low. The fallback
  // keeps the caller's skip_optimizer choice.
  if (liq_image_quantize(image.get(), attributes.get(), &raw_result) != LIQ_OK)
    return lossless_only(rgba, width, height, skip_optimizer);
  Quantised result(raw_result);
  // Dithering depends on what follows: 0.6 when this PNG is returned as it is, 0.9 when the
  // optimiser will work on it.
  auto indexed =
      remap_and_encode(result.get(), image.get(), width, height, skip_optimizer ? kLightDithering : kFullDithering);
  if (!indexed) return lossless_only(rgba, width, height, skip_optimizer);
  if (skip_optimizer) return std::move(*indexed);
  return optimize(*indexed, kThoroughPreset);
}

PngBytes lossless_only(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                       bool skip_optimizer) {
  if (auto ok = check_buffer(rgba, width, height); !ok) return std::unexpected(ok.error());
  PngRaster raster;
  raster.width = width;
  raster.height = height;
  raster.colour_type = ColourType::Rgba;
  raster.bit_depth = 8;
  // Copied because `rgba` is only a view, while the raster owns its rows and is moved into the
  // optimiser.
  raster.rows.assign(rgba.begin(), rgba.end());
  // Reached from the fallback of a low-quality request: at quality 40, an image that cannot reach
  // the minimum of 22 is written here as plain RGBA.
  if (skip_optimizer) return encode_png(raster, FilterStrategy::MinSum, kEncoderDefaultLevel);
  // Straight to the optimiser: a first PNG would only be inflated again.
  return optimize_raster(std::move(raster), kFastPreset);
}

PngBytes compress(const DecodedImage& image, std::uint8_t quality) {
  // Holds the pixels that the spans passed below point into, so it must live until the call
  // returns.
  const DecodedImage rgba = to_rgba8(image);
  if (quality < kLosslessFromQuality)
    return quantize_then_optimize(rgba.pixels, rgba.width, rgba.height, quality, true);
  return lossless_only(rgba.pixels, rgba.width, rgba.height, false);
}

PngBytes compress_resized(const DecodedImage& image, std::uint8_t quality) {
  const DecodedImage rgba = to_rgba8(image);
  // Quality 69 gives a quantised PNG without the optimiser; quality 70 is still quantised, with a
  // minimum of 38, and then optimised.
  return quantize_then_optimize(rgba.pixels, rgba.width, rgba.height, quality, quality < kLosslessFromQuality);
}

}  // namespace quenbly::compressor::png
