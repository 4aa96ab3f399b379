#include "compressor/decoded_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenbly::compressor {
namespace {

std::uint8_t sample_to_u8(const std::uint8_t* sample, SampleType type) {
  switch (type) {
    case SampleType::U8: return *sample;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, sample, sizeof v);
      return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      if (!(v > 0.0f)) return 0;  // also NaN
      return static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
    }
  }
  return 0;
}

DecodedImage convert_to_8bit(const DecodedImage& image, bool with_alpha) {
  DecodedImage out = make_image(image.width, image.height, with_alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  const std::size_t in_channels = image.channels();
  const std::size_t sample_bytes = image.bytes_per_sample();
  const std::size_t out_channels = out.channels();
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  const std::size_t pixel_count = std::size_t(image.width) * image.height;
  const std::uint8_t* in = image.pixels.data();
  std::uint8_t* dst = out.pixels.data();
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
    case PixelLayout::Grey: return 1;
    case PixelLayout::GreyAlpha: return 2;
    case PixelLayout::Rgb: return 3;
    case PixelLayout::Rgba: return 4;
  }
  return 4;
}

std::size_t DecodedImage::bytes_per_sample() const {
  switch (sample) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    case SampleType::F32: return 4;
  }
  return 1;
}

DecodedImage make_image(std::uint32_t width, std::uint32_t height, PixelLayout layout, SampleType sample) {
  DecodedImage image{width, height, layout, sample, {}};
  image.pixels.assign(image.row_bytes() * height, 0);
  return image;
}

DecodedImage to_rgba8(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgba && image.sample == SampleType::U8) return image;
  return convert_to_8bit(image, true);
}

DecodedImage to_rgb8(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgb && image.sample == SampleType::U8) return image;
  return convert_to_8bit(image, false);
}

}  // namespace quenbly::compressor
