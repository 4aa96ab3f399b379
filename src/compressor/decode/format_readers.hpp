// The per-format readers behind decode_image and read_image_dimensions: whole-image decoders
// that return display-oriented pixels, header-only readers that return display dimensions, and
// the decode limit they share.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "compressor/decode/byte_source.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/decoded_image.hpp"
#include "compressor/image_limits.hpp"

namespace quenbly::compressor {

// The error for a file whose format is unknown or has no decoder.
inline constexpr char kUnsupportedImageFormat[] = "The image format could not be determined or is not supported";

// Call with the header's dimensions before allocating pixels: refuses empty images and images
// over the decode limit with a message naming the limit.
std::expected<void, std::string> check_decode_limit(std::uint64_t width, std::uint64_t height);

using DecodeResult = std::expected<DecodedImage, std::string>;
using HeaderResult = std::expected<ImageDimensions, std::string>;

DecodeResult decode_jpeg(std::span<const std::uint8_t> bytes);
// What a reduced decode may do, given the full display size and whether the file holds CMYK (or
// YCCK) samples.
struct Reduction {
  ImageDimensions least;    // the least size (display axes) to keep
  bool for_shrink = false;  // only a resize step that shrinks reads the result (see ReducedDecode)
};
using ReductionFloor = std::function<Reduction(ImageDimensions full, bool cmyk)>;
// As decode_jpeg, reduced by 1/2, 1/4 or 1/8 as far as both sides stay at least the floor.
std::expected<ReducedDecode, std::string> decode_jpeg_reduced(std::span<const std::uint8_t> bytes,
                                                              const ReductionFloor& floor);
DecodeResult decode_png(std::span<const std::uint8_t> bytes);
DecodeResult decode_webp(std::span<const std::uint8_t> bytes);
DecodeResult decode_tiff(std::span<const std::uint8_t> bytes);
DecodeResult decode_bmp(std::span<const std::uint8_t> bytes);
DecodeResult decode_avif(std::span<const std::uint8_t> bytes);
DecodeResult decode_gif(std::span<const std::uint8_t> bytes);
DecodeResult decode_jxl(std::span<const std::uint8_t> bytes);
DecodeResult decode_heif(std::span<const std::uint8_t> bytes);
// As decode_heif, or the file's stored thumbnail for a preview where it is large enough.
std::expected<ReducedDecode, std::string> decode_heif_reduced(std::span<const std::uint8_t> bytes,
                                                              const ReductionFloor& floor);

HeaderResult read_jpeg_header(ByteSource& source);
HeaderResult read_png_header(ByteSource& source);
HeaderResult read_webp_header(ByteSource& source);
HeaderResult read_tiff_header(ByteSource& source);
HeaderResult read_bmp_header(ByteSource& source);
HeaderResult read_avif_header(ByteSource& source);
HeaderResult read_gif_header(ByteSource& source);
HeaderResult read_jxl_header(ByteSource& source);
HeaderResult read_heif_header(ByteSource& source);

}  // namespace quenbly::compressor
