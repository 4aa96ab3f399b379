/*
 * Allocates decoded images and turns their samples into 8 bits. A conversion returns the image as
 * it is when the layout already fits; otherwise it makes a new one and fills it in one of two
 * ways. 8-bit input goes through loops specialised by channel count, while 16-bit and float input
 * is reduced sample by sample. In both, grey is repeated into red, green and blue, a missing alpha
 * becomes opaque, and an unwanted alpha is dropped without blending.
 */
#include "compressor/decoded_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenbly::compressor {
namespace {

// The wider types are copied out with memcpy because the pointer is a plain byte address with no
// promise of alignment. They are read in the host's byte order.
std::uint8_t sample_to_u8(const std::uint8_t* sample, SampleType type) {
  switch (type) {
    case SampleType::U8:
      return *sample;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, sample, sizeof v);
      // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, and 129 gives
      // 65662 / 65535 = 1. The largest sum, 16,744,192, fits easily in 32 bits.
      return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      if (!(v > 0.0f)) return 0;  // also NaN
      // The range 0 to 1 maps to 0 to 255 and anything brighter is clipped: 0.5 is 127.5 and
      // rounds to 128, while 3.0 gives 255.
      return static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
    }
  }
  return 0;
}

// 8-bit samples with the channel counts known at compile time: plain byte moves that the
// compiler unrolls, where the general loop below pays a call and a switch per sample.
template <std::size_t InChannels, std::size_t OutChannels>
void convert_u8(const std::uint8_t* in, std::uint8_t* dst, std::size_t pixel_count) {
  constexpr bool grey = InChannels <= 2;
  constexpr bool alpha_in = InChannels == 2 || InChannels == 4;
  for (std::size_t i = 0; i < pixel_count; ++i, in += InChannels, dst += OutChannels) {
    dst[0] = in[0];
    dst[1] = in[grey ? 0 : 1];
    dst[2] = in[grey ? 0 : 2];
    if constexpr (OutChannels == 4) dst[3] = alpha_in ? in[InChannels - 1] : 255;
  }
}

template <std::size_t OutChannels>
void convert_u8_from(std::size_t in_channels, const std::uint8_t* in, std::uint8_t* dst, std::size_t pixel_count) {
  // Turns the channel count known at run time into a template argument, once per image and not
  // once per pixel.
  switch (in_channels) {
    case 1:
      return convert_u8<1, OutChannels>(in, dst, pixel_count);
    case 2:
      return convert_u8<2, OutChannels>(in, dst, pixel_count);
    case 3:
      return convert_u8<3, OutChannels>(in, dst, pixel_count);
    default:
      return convert_u8<4, OutChannels>(in, dst, pixel_count);
  }
}

DecodedImage convert_to_8bit(const DecodedImage& image, bool with_alpha) {
  DecodedImage out = make_image(image.width, image.height, with_alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  if (image.sample == SampleType::U8) {
    const std::size_t pixel_count = std::size_t(image.width) * image.height;
    if (with_alpha)
      convert_u8_from<4>(image.channels(), image.pixels.data(), out.pixels.data(), pixel_count);
    else
      convert_u8_from<3>(image.channels(), image.pixels.data(), out.pixels.data(), pixel_count);
    return out;
  }
  const std::size_t in_channels = image.channels();
  const std::size_t sample_bytes = image.bytes_per_sample();
  const std::size_t out_channels = out.channels();
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  const std::size_t pixel_count = std::size_t(image.width) * image.height;
  const std::uint8_t* in = image.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  // The input moves by whole pixels in bytes, and the output by channels, as its samples are one
  // byte each.
  for (std::size_t i = 0; i < pixel_count; ++i, in += in_channels * sample_bytes, dst += out_channels) {
    if (grey) {
      dst[0] = dst[1] = dst[2] = sample_to_u8(in, image.sample);
    } else {
      for (std::size_t c = 0; c < 3; ++c) dst[c] = sample_to_u8(in + c * sample_bytes, image.sample);
    }
    if (with_alpha)
      dst[3] = image.has_alpha() ? sample_to_u8(in + (in_channels - 1) * sample_bytes, image.sample) : 255;
  }
  return out;
}

}  // namespace

std::size_t DecodedImage::channels() const {
  switch (layout) {
    case PixelLayout::Grey:
      return 1;
    case PixelLayout::GreyAlpha:
      return 2;
    case PixelLayout::Rgb:
      return 3;
    case PixelLayout::Rgba:
      return 4;
  }
  // Reached only if layout holds a value outside the enumeration.
  return 4;
}

std::size_t DecodedImage::bytes_per_sample() const {
  switch (sample) {
    case SampleType::U8:
      return 1;
    case SampleType::U16:
      return 2;
    case SampleType::F32:
      return 4;
  }
  return 1;
}

DecodedImage make_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, SampleType sample) {
  DecodedImage image{width, height, layout, sample, {}, {}};
  // row_bytes works from the fields set just above, so the buffer can be sized only after them.
  // The pixels start at zero.
  image.pixels.assign(image.row_bytes() * height, 0);
  return image;
}

// The empty image serves only to look up the sample size. The input must hold count samples of
// that size, and the output count bytes.
void reduce_samples_to_8bit(const std::uint8_t* in, SampleType sample, std::size_t count, std::uint8_t* out) {
  DecodedImage shape;
  shape.sample = sample;
  const std::size_t size = shape.bytes_per_sample();
  for (std::size_t i = 0; i < count; ++i) out[i] = sample_to_u8(in + i * size, sample);
}

// The result is a separate image in either case, so changing it leaves the input alone.
DecodedImage to_rgba8(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgba && image.sample == SampleType::U8) return image;
  return convert_to_8bit(image, true);
}

DecodedImage to_rgb8(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgb && image.sample == SampleType::U8) return image;
  return convert_to_8bit(image, false);
}

}  // namespace quenbly::compressor
