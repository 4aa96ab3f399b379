// Bringing decoded samples into sRGB before their colour description is dropped: outputs carry
// no profile and are read as sRGB, so this is what keeps an output looking like its source.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "compressor/colour/source_colour.hpp"
#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {

namespace colour {
class SourceSpace;
}

// The conversion into sRGB of samples of one layout and sample type, prepared once, so a decoder
// can convert rows as they arrive (before it reduces them to 8 bits) as well as whole images.
class SrgbConversion {
 public:
  SrgbConversion(const SourceColour& source, PixelLayout layout, SampleType sample);

  // False when samples stay as they are: no description, one that amounts to sRGB, or one that
  // cannot be used (then note() says why).
  bool converts() const { return transform_ != nullptr; }
  // For DecodedImage::colour_note: why a description was not applied; empty otherwise.
  const std::string& note() const { return note_; }
  // Converts `count` pixels in place.
  void convert(std::uint8_t* pixels, std::size_t count) const;

 private:
  std::shared_ptr<colour::SourceSpace> space_;  // owns the transform
  void* transform_ = nullptr;
  std::size_t pixel_bytes_ = 0;
  std::string note_;
};

// Converts the samples in place from the colour space `source` describes into sRGB (grey stays
// grey), with relative colorimetric intent and black-point compensation, at the image's own
// sample type; alpha is left as it is. Nothing is done without a description or when it amounts
// to sRGB. A description that cannot be used leaves the samples as they are, taken as sRGB, and
// image.colour_note says why.
void convert_to_srgb(DecodedImage& image, const SourceColour& source);
// The same for pixels laid out as `image` says but held elsewhere.
void convert_to_srgb(DecodedImage& image, std::uint8_t* pixels, const SourceColour& source);

// 8-bit CMYK samples (`inverted`: 0 means full ink, as Adobe applications write them) through
// the CMYK profile `source` describes into `rgb`, an 8-bit RGB image of the same size. False
// when there is no usable profile: `rgb` then holds no result, and when a description was there,
// rgb.colour_note says why it was not used.
bool convert_cmyk_to_srgb(const SourceColour& source, std::span<const std::uint8_t> cmyk, bool inverted,
                          DecodedImage& rgb);

}  // namespace quenbly::compressor
