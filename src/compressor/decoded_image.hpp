// The raster every decoder produces and every encoder consumes, in the decoder's own layout,
// plus the conversions to the fixed 8-bit layouts some encoders need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenbly::compressor {

enum class PixelLayout { Grey, GreyAlpha, Rgb, Rgba };
enum class SampleType { U8, U16, F32 };  // U16 and F32 samples are stored in native byte order

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba;
  SampleType sample = SampleType::U8;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, no padding
  // Set when the source's colour profile could not be applied and its samples were taken as
  // sRGB: why (for the timing log). Empty otherwise.
  std::string colour_note;
  // How many frames the source holds; only the first is decoded (an animation's).
  std::uint32_t frames = 1;

  std::size_t channels() const;
  std::size_t bytes_per_sample() const;
  std::size_t bytes_per_pixel() const { return channels() * bytes_per_sample(); }
  std::size_t row_bytes() const { return bytes_per_pixel() * width; }
  bool has_alpha() const { return layout == PixelLayout::GreyAlpha || layout == PixelLayout::Rgba; }
};

// Allocates a zeroed image of the given shape.
DecodedImage make_image(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                        SampleType sample = SampleType::U8);

// `count` samples of type `sample` scaled to 8 bits, written to `out` (count bytes): the same
// rounding as the conversions below, for decoders that reduce rows as they arrive.
void reduce_samples_to_8bit(const std::uint8_t* in, SampleType sample, std::size_t count, std::uint8_t* out);

// Samples scaled to 8 bits, grey spread to three channels, opaque alpha added where missing.
DecodedImage to_rgba8(const DecodedImage& image);
// Samples scaled to 8 bits, grey spread to three channels, alpha dropped without compositing.
DecodedImage to_rgb8(const DecodedImage& image);

// For encoders that take 8-bit RGB and RGBA as they are: `encode(image, options..., give_up)`
// receives the image in one of those layouts (others are turned into RGBA first). `give_up` is
// null, or the same image, owned by this call, which the encoder may empty as soon as its library
// holds its own copy of the pixels, so a large photo is not held twice.
inline bool is_rgb_or_rgba8(const DecodedImage& image) {
  return image.sample == SampleType::U8 && (image.layout == PixelLayout::Rgb || image.layout == PixelLayout::Rgba);
}

template <class Encode, class... Options>
auto encode_as_rgb_or_rgba8(const DecodedImage& image, Encode encode, const Options&... options) {
  if (is_rgb_or_rgba8(image)) return encode(image, options..., nullptr);
  DecodedImage converted = to_rgba8(image);
  return encode(converted, options..., &converted);
}

template <class Encode, class... Options>
auto encode_as_rgb_or_rgba8(DecodedImage&& image, Encode encode, const Options&... options) {
  if (!is_rgb_or_rgba8(image)) image = to_rgba8(image);
  auto bytes = encode(image, options..., &image);
  image = {};
  return bytes;
}

}  // namespace quenbly::compressor
