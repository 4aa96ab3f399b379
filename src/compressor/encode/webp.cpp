/*
 * Encodes an image as WebP in memory. Both compress overloads hand encode to a shared helper that
 * settles the pixel layout; encode then picks lossy or lossless settings, imports the pixels into
 * a libwebp picture and runs the encoder into a growing memory buffer. EncodeState holds the
 * picture and that buffer for the whole call, and libwebp's error codes are turned into text by
 * describe and failure.
 */
#include "compressor/encode/webp.hpp"

#include <webp/encode.h>

namespace quenbly::compressor::webp {
namespace {

std::string describe(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_OK:
      return "no error reported";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory while writing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad dimension (width and height must be 1 to " + std::to_string(WEBP_MAX_DIMENSION) + " pixels)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "partition 0 overflow (larger than 512 KiB)";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition overflow (larger than 16 MiB)";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "error while writing the output";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big (larger than 4 GiB)";
    case VP8_ENC_ERROR_USER_ABORT:
      return "aborted";
    case VP8_ENC_ERROR_LAST:
      break;
  }
  // Reached for VP8_ENC_ERROR_LAST and for a code outside the enumeration, so the number is
  // reported.
  return "unknown error " + std::to_string(static_cast<int>(code));
}

std::unexpected<std::string> failure(WebPEncodingError code) {
  return std::unexpected("WebP encoding failed: " + describe(code));
}

// Owns the picture and the memory writer, so every exit path frees both.
struct EncodeState {
  WebPPicture picture;
  WebPMemoryWriter writer;
  EncodeState() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~EncodeState() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
  // A copy would hold the same libwebp buffers, and both destructors would free them.
  EncodeState(const EncodeState&) = delete;
  EncodeState& operator=(const EncodeState&) = delete;
};

// `image` is 8-bit RGB or RGBA; libwebp takes either as is (RGB as opaque). With `give_up`, the
// image (the same object) is emptied once libwebp holds its own copy of the pixels.
std::expected<std::vector<std::uint8_t>, std::string> encode(const DecodedImage& image, std::uint8_t quality,
                                                             DecodedImage* give_up) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return failure(VP8_ENC_ERROR_INVALID_CONFIGURATION);
  // Quality 94 is passed on as 94.0, while 95 and above, even values over 100, take the fixed
  // settings below. config.quality therefore stays within libwebp's range of 0 to 100.
  if (quality < kLosslessFromQuality) {
    config.lossless = 0;
    config.quality = static_cast<float>(quality);
    config.alpha_compression = 1;
  } else {
    // Lossless: "quality" is the effort setting here, fixed so that 95..100 give the same file.
    config.lossless = 1;
    config.quality = 75.0f;
    config.alpha_compression = 0;
  }

  EncodeState state;
  state.picture.use_argb = 1;
  state.picture.width = static_cast<int>(image.width);
  state.picture.height = static_cast<int>(image.height);
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return failure(VP8_ENC_ERROR_BAD_DIMENSION);  // before the int stride could overflow
  const int stride = static_cast<int>(image.row_bytes());
  const bool imported = image.layout == PixelLayout::Rgb
                            ? WebPPictureImportRGB(&state.picture, image.pixels.data(), stride)
                            : WebPPictureImportRGBA(&state.picture, image.pixels.data(), stride);
  // The import has copied the pixels by now, so peak memory drops before the costly encode.
  // `image` refers to this same object: nothing below may read it. It is emptied even when the
  // import failed.
  if (give_up) *give_up = {};
  if (!imported) return failure(state.picture.error_code);
  if (!WebPValidateConfig(&config)) return failure(VP8_ENC_ERROR_INVALID_CONFIGURATION);
  // Both must be set before WebPEncode: it passes its output to this function, which finds the
  // buffer through custom_ptr.
  state.picture.writer = WebPMemoryWrite;
  state.picture.custom_ptr = &state.writer;
  if (!WebPEncode(&config, &state.picture)) return failure(state.picture.error_code);
  // Copied out because the writer's memory belongs to libwebp and is freed when `state` goes out
  // of scope.
  return std::vector<std::uint8_t>(state.writer.mem, state.writer.mem + state.writer.size);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality) {
  return encode_as_rgb_or_rgba8(image, encode, quality);
}

std::expected<std::vector<std::uint8_t>, std::string> compress(DecodedImage&& image, std::uint8_t quality) {
  return encode_as_rgb_or_rgba8(std::move(image), encode, quality);
}

}  // namespace quenbly::compressor::webp
