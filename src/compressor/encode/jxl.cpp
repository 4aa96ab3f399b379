/*
 * Drives libjxl to produce a JPEG XL file, either from a raster or from an existing JPEG file.
 * Both entry points follow the order the library needs: describe the input, create the frame
 * settings, add one frame, close the input, then let collect_output drain the result. A step that
 * fails ends the call with a message from failure, and the encoder is released by its smart
 * pointer.
 */
#include "compressor/encode/jxl.hpp"

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <cmath>

namespace quenbly::compressor::jxl {
namespace {

// `encoder` is null when its creation failed; there is then no error state to query. It must
// otherwise still be alive here, since the out-of-memory suffix comes from it.
std::unexpected<std::string> failure(JxlEncoder* encoder, std::string_view step) {
  std::string text = "JPEG XL encoding failed: " + std::string(step);
  if (encoder && JxlEncoderGetError(encoder) == JXL_ENC_ERR_OOM) text += " (out of memory)";
  return std::unexpected(std::move(text));
}

// Drains the encoder's output after its input was closed.
std::expected<std::vector<std::uint8_t>, std::string> collect_output(JxlEncoder* encoder) {
  // Only a starting size: the buffer doubles whenever the encoder asks for more room, and is cut
  // to the written length at the end.
  std::vector<std::uint8_t> out(64 * 1024);
  std::uint8_t* next = out.data();
  std::size_t available = out.size();
  for (;;) {
    const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) return failure(encoder, "the image could not be encoded");
    // Taken as an offset before the resize, which may move the buffer and leave `next` dangling.
    // If all 65536 bytes were written, the buffer grows to 131072 and writing resumes at offset
    // 65536 with 65536 bytes available.
    const std::size_t written = static_cast<std::size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + written;
    available = out.size() - written;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

}  // namespace

float quality_to_distance(std::uint8_t quality) {
  // Quality 90 gives 0.1 + 10 * 0.09 = 1.0 and quality 30 gives 6.4. Below 30 the distance grows
  // exponentially: quality 20 adds 2.5^2 / 6.25 = 1, giving 7.4.
  if (quality >= 100) return 0.0f;
  if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
  return 6.4f + static_cast<float>(std::pow(2.5, (30.0 - quality) / 5.0)) / 6.25f;
}

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& source, std::uint8_t quality) {
  // Stays empty for integer samples, so those are encoded from `source` without a copy. Layout,
  // depth and pixels must all be read through `image` from here on, never through `source`.
  const DecodedImage converted = source.sample == SampleType::F32 ? to_rgba8(source) : DecodedImage{};
  const DecodedImage& image = source.sample == SampleType::F32 ? converted : source;
  const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
  if (!encoder) return failure(nullptr, "out of memory");
  const bool lossless = quality >= 100;
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  // 8 or 16, as floating point was reduced above.
  const auto bits = static_cast<std::uint32_t>(8 * image.bytes_per_sample());

  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = image.width;
  info.ysize = image.height;
  info.bits_per_sample = bits;
  // Alpha is declared as an extra channel, not a colour channel. The two counts must add up to the
  // channels of the pixel format below: GreyAlpha is 1 + 1 = 2, Rgba 3 + 1 = 4.
  info.num_color_channels = grey ? 1 : 3;
  info.alpha_bits = image.has_alpha() ? bits : 0;
  info.num_extra_channels = image.has_alpha() ? 1 : 0;
  // Lossless keeps the samples themselves; lossy works in the codec's own (XYB) space.
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS) return failure(encoder.get(), "basic info");
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, grey);
  if (JxlEncoderSetColorEncoding(encoder.get(), &srgb) != JXL_ENC_SUCCESS) return failure(encoder.get(), "colour");

  // Owned by the encoder, so it is not freed here.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  if (!settings ||
      JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kEffort) != JXL_ENC_SUCCESS ||
      JxlEncoderSetFrameLossless(settings, lossless ? JXL_TRUE : JXL_FALSE) != JXL_ENC_SUCCESS ||
      JxlEncoderSetFrameDistance(settings, quality_to_distance(quality)) != JXL_ENC_SUCCESS)
    return failure(encoder.get(), "settings");
  // The final 0 asks for no row alignment, which matches the unpadded rows of DecodedImage.
  const JxlPixelFormat format{static_cast<std::uint32_t>(image.channels()),
                              image.sample == SampleType::U16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, image.pixels.data(), image.pixels.size()) != JXL_ENC_SUCCESS)
    return failure(encoder.get(), "the image was refused");
  // Tells the encoder that no more frames follow; without it the output could not be completed.
  JxlEncoderCloseInput(encoder.get());
  return collect_output(encoder.get());
}

std::expected<std::vector<std::uint8_t>, std::string> recompress_jpeg(std::span<const std::uint8_t> jpeg) {
  const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
  if (!encoder) return failure(nullptr, "out of memory");
  // The reconstruction data goes into a container box; without it only the pixels come back.
  if (JxlEncoderUseContainer(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
      JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS)
    return failure(encoder.get(), "settings");
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  if (!settings || JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kEffort) != JXL_ENC_SUCCESS)
    return failure(encoder.get(), "settings");
  // No basic info or colour encoding is set beforehand: the library takes both from the JPEG
  // itself.
  if (JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS)
    return failure(encoder.get(), "the JPEG file cannot be recompressed");
  JxlEncoderCloseInput(encoder.get());
  return collect_output(encoder.get());
}

}  // namespace quenbly::compressor::jxl
