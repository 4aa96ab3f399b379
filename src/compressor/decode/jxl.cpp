// JPEG XL input through libjxl: the first frame, turned upright by the decoder (the codestream's
// orientation), at 8 bits or 16 bits per sample, grey or RGB, with alpha when the file has it.
// A lossy (XYB) file is rendered straight into sRGB; a file kept in its own colour space is
// converted from its ICC profile.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB lives here in libjxl 0.7

#include <algorithm>
#include <array>
#include <vector>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/decode/orientation.hpp"

namespace quenbly::compressor {
namespace {

std::unexpected<std::string> failure(std::string_view what) {
  return std::unexpected("JPEG XL decoding failed: " + std::string(what));
}

PixelLayout layout_of(const JxlBasicInfo& info) {
  const bool alpha = info.alpha_bits > 0;
  if (info.num_color_channels == 1) return alpha ? PixelLayout::GreyAlpha : PixelLayout::Grey;
  return alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
}

// The colour space the decoder hands the samples out in, once it has been offered sRGB.
SourceColour output_colour(JxlDecoder* decoder, const JxlBasicInfo& info) {
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
  if (!info.uses_original_profile && JxlDecoderSetPreferredColorProfile(decoder, &srgb) == JXL_DEC_SUCCESS) return {};
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS)
    return UnreadableColour{"the JPEG XL file's colour space could not be read"};
  IccProfile icc{std::vector<std::uint8_t>(size)};
  if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.bytes.data(), size) !=
      JXL_DEC_SUCCESS)
    return UnreadableColour{"the JPEG XL file's colour space could not be read"};
  return icc;
}

}  // namespace

DecodeResult decode_jxl(std::span<const std::uint8_t> bytes) {
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder) return failure("out of memory");
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
      JXL_DEC_SUCCESS)
    return failure("the decoder could not be set up");
  JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
  JxlDecoderCloseInput(decoder.get());

  JxlBasicInfo info{};
  JxlPixelFormat format{};
  SourceColour colour;
  DecodedImage image;
  for (;;) {
    switch (JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) return failure("unreadable header");
        if (auto allowed = check_decode_limit(info.xsize, info.ysize); !allowed)
          return std::unexpected(allowed.error());
        const bool deep = info.bits_per_sample > 8;
        format = {layout_of(info) == PixelLayout::Grey        ? 1u
                  : layout_of(info) == PixelLayout::GreyAlpha ? 2u
                  : layout_of(info) == PixelLayout::Rgb       ? 3u
                                                              : 4u,
                  deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        break;
      }
      case JXL_DEC_COLOR_ENCODING:
        colour = output_colour(decoder.get(), info);
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        // The decoder applies the orientation, so the picture's axes may be swapped.
        const bool swapped = orientation_swaps_axes(static_cast<int>(info.orientation));
        image = make_image(swapped ? info.ysize : info.xsize, swapped ? info.xsize : info.ysize, layout_of(info),
                           format.data_type == JXL_TYPE_UINT16 ? SampleType::U16 : SampleType::U8);
        std::size_t needed = 0;
        if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &needed) != JXL_DEC_SUCCESS ||
            needed != image.pixels.size() ||
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, image.pixels.data(), image.pixels.size()) !=
                JXL_DEC_SUCCESS)
          return failure("unexpected image size");
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame is the picture (an animation's first frame).
        convert_to_srgb(image, colour);
        return image;
      case JXL_DEC_NEED_MORE_INPUT:
        return failure("the file is truncated");
      case JXL_DEC_SUCCESS:
        return failure("the file holds no image");
      default:
        return failure("invalid or corrupt data");
    }
  }
}

// The size from the codestream's header, which the first few hundred bytes hold (after the
// container's first boxes in a container file), with axes swapped for orientations 5 to 8.
HeaderResult read_jxl_header(ByteSource& source) {
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS)
    return failure("the decoder could not be set up");
  std::vector<std::uint8_t> head;
  for (std::size_t length = 4096;; length *= 4) {
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, source.size())));
    head.resize(source.read_at(0, head));
    JxlDecoderRewind(decoder.get());
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO);
    JxlDecoderSetInput(decoder.get(), head.data(), head.size());
    if (head.size() == source.size()) JxlDecoderCloseInput(decoder.get());
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_BASIC_INFO) break;
    if (status != JXL_DEC_NEED_MORE_INPUT || head.size() == source.size() || length >= (1u << 20))
      return failure(status == JXL_DEC_NEED_MORE_INPUT ? "the file is truncated" : "invalid or corrupt data");
  }
  JxlBasicInfo info{};
  if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) return failure("unreadable header");
  ImageDimensions size{info.xsize, info.ysize};
  if (orientation_swaps_axes(static_cast<int>(info.orientation))) std::swap(size.width, size.height);
  return size;
}

}  // namespace quenbly::compressor
