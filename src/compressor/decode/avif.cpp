// AVIF input through libavif (dav1d decodes): the first image, turned by its rotation and mirror
// properties into display orientation, converted from the colour space of its ICC profile or of
// its nclx primaries and transfer.
#include <avif/avif.h>

#include <memory>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/decode/orientation.hpp"

namespace quenbly::compressor {
namespace {

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

std::unexpected<std::string> failure(avifResult result, const avifDecoder* decoder) {
  std::string text = "AVIF decoding failed: ";
  text += avifResultToString(result);
  if (decoder && decoder->diag.error[0] != '\0') text += std::string(" (") + decoder->diag.error + ")";
  return std::unexpected(std::move(text));
}

// The EXIF orientation equal to the file's irot (anticlockwise quarter turns) followed by imir
// (mode 0 swaps top and bottom, mode 1 left and right).
int display_orientation(const avifImage& image) {
  static constexpr int kOrientation[4][3] = {
      // no mirror, top-bottom, left-right
      {1, 4, 2},  // no turn
      {8, 5, 7},  // 90 degrees anticlockwise
      {3, 2, 4},  // 180 degrees
      {6, 7, 5},  // 270 degrees anticlockwise
  };
  const int turn = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle % 4 : 0;
  const int mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) ? 1 + (image.imir.mode & 1) : 0;
  return kOrientation[turn][mirror];
}

}  // namespace

DecodeResult decode_avif(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
  if (!decoder) return failure(AVIF_RESULT_OUT_OF_MEMORY, nullptr);
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  decoder->imageSizeLimit = static_cast<std::uint32_t>(kDecodePixelLimit);
  // Files from older encoders often miss boxes the strict mode insists on (pixi, clap rules);
  // they decode fine, as they do in browsers.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  if (avifResult r = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()); r != AVIF_RESULT_OK)
    return failure(r, decoder.get());
  if (avifResult r = avifDecoderParse(decoder.get()); r != AVIF_RESULT_OK) return failure(r, decoder.get());
  if (auto fits = check_decode_limit(decoder->image->width, decoder->image->height); !fits)
    return std::unexpected(fits.error());
  if (avifResult r = avifDecoderNextImage(decoder.get()); r != AVIF_RESULT_OK) return failure(r, decoder.get());

  const avifImage& frame = *decoder->image;
  const bool alpha = frame.alphaPlane != nullptr;
  const PixelLayout layout = alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
  const SourceColour colour = frame.icc.size > 0
                                  ? SourceColour{IccProfile{{frame.icc.data, frame.icc.data + frame.icc.size}}}
                                  : SourceColour{CicpColour{frame.colorPrimaries, frame.transferCharacteristics}};
  // Deeper samples are kept only for a conversion to sRGB, which needs them; otherwise libavif
  // reduces them to 8 bits as it turns YUV into RGB, and no 16-bit copy of the image is made.
  const bool deep = frame.depth > 8 && SrgbConversion(colour, layout, SampleType::U16).converts();
  DecodedImage image = make_image(frame.width, frame.height, layout, deep ? SampleType::U16 : SampleType::U8);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &frame);
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = deep ? 16 : 8;
  rgb.pixels = image.pixels.data();
  rgb.rowBytes = static_cast<std::uint32_t>(image.row_bytes());
  if (avifResult r = avifImageYUVToRGB(&frame, &rgb); r != AVIF_RESULT_OK) return failure(r, decoder.get());
  image = orient_for_display(std::move(image), display_orientation(frame));
  convert_to_srgb(image, colour);
  return image;
}

}  // namespace quenbly::compressor
