/*
 * Encodes a raster as AVIF in two stages: the pixels become a YUV image, which the encoder then
 * compresses. Both compress overloads reach the internal encode through encode_as_rgb_or_rgba8,
 * which settles the pixel layout and whether the source may be emptied on the way. The quality
 * passes through quality_to_quantizer and quantizer_to_encoder_scale before the encoder sees it.
 * Library objects sit in owners, so each early return releases them.
 */
#include "compressor/encode/avif.hpp"

#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/processors.hpp"

namespace quenbly::compressor::avif {
namespace {

// aom's table from its 0..63 quantiser scale to the AV1 q-index.
constexpr std::array<int, 64> kQIndexOfStep = [] {
  std::array<int, 64> table{};
  for (int step = 0; step < 62; ++step) table[step] = 4 * step;
  table[62] = 249;
  table[63] = 255;
  return table;
}();

std::unexpected<std::string> failure(avifResult result, const avifDiagnostics* diag = nullptr) {
  std::string text = "AVIF encoding failed: ";
  text += avifResultToString(result);
  if (diag && diag->error[0] != '\0') text += std::string(" (") + diag->error + ")";
  return std::unexpected(std::move(text));
}

struct ImageDeleter {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct RWDataOwner {
  // Freed on every way out, including a failed write, so the result has to be copied into the
  // vector before this goes out of scope.
  avifRWData data = AVIF_DATA_EMPTY;
  ~RWDataOwner() { avifRWDataFree(&data); }
};

}  // namespace

int quality_to_quantizer(std::uint8_t quality) {
  const double f = std::min<int>(quality, 100) / 100.0;
  double x;
  // Three straight pieces: quality 90 gives 0.1 * 2.6 = 0.26, so 66; quality 80 gives 0.875 - 0.4
  // = 0.475, so 121; quality 10 gives 0.9, so 230. The lower two meet at 0.75 when f is 0.25.
  if (f >= 0.82)
    x = (1.0 - f) * 2.6;
  else if (f > 0.25)
    x = 0.875 - 0.5 * f;
  else
    x = 1.0 - f;
  return std::min(255, static_cast<int>(std::lround(x * 255.0)));
}

int quantizer_to_encoder_scale(int quantizer) {
  // The strict comparison below keeps the earlier step on a tie: 252 is 3 away from both 249 and
  // 255, so step 62 wins over 63.
  int best = 0;
  for (int step = 1; step < 64; ++step)
    if (std::abs(kQIndexOfStep[step] - quantizer) < std::abs(kQIndexOfStep[best] - quantizer)) best = step;
  return best;
}

namespace {

// `image` is 8-bit RGB or RGBA (RGB: no alpha plane, as an opaque RGBA image gets none either).
// With `give_up`, the image (the same object) is emptied once it is converted to YUV.
std::expected<std::vector<std::uint8_t>, std::string> encode(const DecodedImage& image, std::uint8_t quality,
                                                             DecodedImage* give_up) {
  std::unique_ptr<avifImage, ImageDeleter> yuv(avifImageCreate(image.width, image.height, 8, AVIF_PIXEL_FORMAT_YUV444));
  if (!yuv) return failure(AVIF_RESULT_OUT_OF_MEMORY);
  // The pixels are sRGB: say so instead of leaving the colour space unspecified.
  yuv->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  yuv->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  yuv->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  yuv->yuvRange = AVIF_RANGE_FULL;

  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, yuv.get());
  rgb.format = image.layout == PixelLayout::Rgb ? AVIF_RGB_FORMAT_RGB : AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());  // only read
  rgb.rowBytes = static_cast<std::uint32_t>(image.row_bytes());
  const avifResult converted = avifImageRGBToYUV(yuv.get(), &rgb);
  // Has to follow the conversion, because rgb.pixels points into this image, and precede the
  // check, so that it is emptied on failure too. `image` is the same object: nothing below may
  // read it.
  if (give_up) *give_up = {};
  if (converted != AVIF_RESULT_OK) return failure(converted);

  std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) return failure(AVIF_RESULT_OUT_OF_MEMORY);
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->speed = kSpeed;
  encoder->maxThreads = static_cast<int>(available_processors());
  // Quality 80 becomes quantiser 121 and then step 30, whose q-index is 120.
  const int step = quantizer_to_encoder_scale(quality_to_quantizer(std::max<std::uint8_t>(quality, 1)));
  // Equal bounds leave the encoder no range to choose a quantiser from.
  encoder->minQuantizer = encoder->maxQuantizer = step;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = step;

  RWDataOwner output;
  if (avifResult result = avifEncoderWrite(encoder.get(), yuv.get(), &output.data); result != AVIF_RESULT_OK)
    return failure(result, &encoder->diag);
  return std::vector<std::uint8_t>(output.data.data, output.data.data + output.data.size);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality) {
  return encode_as_rgb_or_rgba8(image, encode, quality);
}

std::expected<std::vector<std::uint8_t>, std::string> compress(DecodedImage&& image, std::uint8_t quality) {
  return encode_as_rgb_or_rgba8(std::move(image), encode, quality);
}

}  // namespace quenbly::compressor::avif
