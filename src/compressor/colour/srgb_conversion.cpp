/*
 * Converts decoded samples to sRGB through lcms2. space_for turns a colour description into a
 * cached SourceSpace, conversion_for checks it against the pixels and takes a transform from it,
 * and run_in_bands applies that. The outcome on the way is an error text, which ends up as a
 * colour note while the samples stay unconverted, or nothing, when there is nothing to convert, or
 * a Conversion. The transform belongs to its SourceSpace, so the space must be held for as long as
 * the transform is used.
 */
#include "compressor/colour/srgb_conversion.hpp"

#include <cstdio>
#include <string>

#include "compressor/colour/lcms_profiles.hpp"
#include "compressor/colour/transform_cache.hpp"

namespace quenbly::compressor {
namespace {

using colour::Profile;
using colour::SourceSpace;

std::string ignored_note(const std::string& reason) { return "colour profile not applied, taken as sRGB: " + reason; }

cmsUInt32Number lcms_format(PixelLayout layout, SampleType sample) {
  // With no default in these switches, compilers can warn when an enumerator is added without a
  // format.
  switch (sample) {
    case SampleType::U8:
      switch (layout) {
        case PixelLayout::Grey:
          return TYPE_GRAY_8;
        case PixelLayout::GreyAlpha:
          return TYPE_GRAYA_8;
        case PixelLayout::Rgb:
          return TYPE_RGB_8;
        case PixelLayout::Rgba:
          return TYPE_RGBA_8;
      }
      break;
    case SampleType::U16:  // native byte order, as lcms2 reads 16-bit samples by default
      switch (layout) {
        case PixelLayout::Grey:
          return TYPE_GRAY_16;
        case PixelLayout::GreyAlpha:
          return TYPE_GRAYA_16;
        case PixelLayout::Rgb:
          return TYPE_RGB_16;
        case PixelLayout::Rgba:
          return TYPE_RGBA_16;
      }
      break;
    case SampleType::F32:
      switch (layout) {
        case PixelLayout::Grey:
          return TYPE_GRAY_FLT;
        case PixelLayout::GreyAlpha:
          return TYPE_GRAYA_FLT;
        case PixelLayout::Rgb:
          return TYPE_RGB_FLT;
        case PixelLayout::Rgba:
          return TYPE_RGBA_FLT;
      }
      break;
  }
  return 0;
}

// Hexadecimal floating point is exact, so gammas that differ only in the last bit get separate
// cache keys; six decimals would merge 0.4545451 and 0.4545454.
std::string hex(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// The key of a description: equal exactly when the descriptions give the same profile.
std::string key_of(std::span<const std::uint8_t> icc) {
  // The whole profile is the key, zero bytes included because the length is passed, and the prefix
  // keeps it apart from the other kinds.
  return "icc:" + std::string(reinterpret_cast<const char*>(icc.data()), icc.size());
}

// `grey` is part of the key because one gamma gives a grey profile for grey samples and an RGB
// profile for colour.
std::string key_of(const PngGamma& gamma, bool grey) {
  std::string key = grey ? "png-grey:" : "png-rgb:";
  key += hex(gamma.gamma);
  if (const auto& c = gamma.chromaticities)
    for (double v : {c->white_x, c->white_y, c->red_x, c->red_y, c->green_x, c->green_y, c->blue_x, c->blue_y})
      key += "," + hex(v);
  return key;
}

std::string key_of(const CicpColour& cicp) {
  return "cicp:" + std::to_string(cicp.primaries) + "/" + std::to_string(cicp.transfer);
}

std::expected<std::shared_ptr<SourceSpace>, std::string> icc_space(std::span<const std::uint8_t> icc) {
  // lcms2 takes the size in 32 bits, and the cast below would cut a larger one short.
  if (icc.size() > UINT32_MAX) return std::unexpected(std::string("the profile is too large"));
  // cached_space calls this before it returns, and only when the key is not cached, so a view of
  // the bytes is enough; lcms2 copies them when it opens the profile. A failure is cached as well,
  // as a space with a problem.
  return colour::cached_space(key_of(icc), [icc]() -> std::expected<Profile, std::string> {
    Profile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!profile) return std::unexpected(std::string("the profile could not be read"));
    return profile;
  });
}

// The cached space of a description, or nothing when there is nothing to convert.
std::expected<std::shared_ptr<SourceSpace>, std::string> space_for(const SourceColour& source, bool grey) {
  if (const auto* icc = std::get_if<IccProfile>(&source)) return icc_space(icc->bytes);
  if (const auto* gamma = std::get_if<PngGamma>(&source)) {
    // Made before the cache is asked, because an empty profile means sRGB and needs no space. On a
    // cache hit this profile is dropped; otherwise the lambda moves it into the new space.
    auto profile = colour::profile_for(*gamma, grey);
    if (!profile) return std::unexpected(profile.error());
    if (!*profile) return nullptr;
    return colour::cached_space(key_of(*gamma, grey), [&profile] { return std::move(profile); });
  }
  if (const auto* unreadable = std::get_if<UnreadableColour>(&source)) return std::unexpected(unreadable->reason);
  if (const auto* cicp = std::get_if<CicpColour>(&source)) {
    auto profile = colour::profile_for(*cicp);
    if (!profile) return std::unexpected(profile.error());
    if (!*profile) return nullptr;
    return colour::cached_space(key_of(*cicp), [&profile] { return std::move(profile); });
  }
  return nullptr;
}

const char* space_name(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData:
      return "grey";
    case cmsSigRgbData:
      return "RGB";
    case cmsSigCmykData:
      return "CMYK";
    default:
      return "other";
  }
}

// A transform for samples in `pixels` space from lcms2 format `input` to `output`, held with
// the cached space that owns it. Nothing when there is nothing to convert.
struct Conversion {
  std::shared_ptr<SourceSpace> space;
  cmsHTRANSFORM transform = nullptr;
};

std::expected<std::optional<Conversion>, std::string> conversion_for(const SourceColour& source,
                                                                     cmsColorSpaceSignature pixels,
                                                                     cmsUInt32Number input, cmsUInt32Number output) {
  auto space = space_for(source, pixels == cmsSigGrayData);
  if (!space) return std::unexpected(space.error());
  if (!*space) {
    // CMYK pixels cannot be left as they are and read as sRGB, so what means "nothing to do" for
    // grey and RGB is an error here.
    if (pixels == cmsSigCmykData) return std::unexpected(std::string("it does not describe CMYK"));
    return std::nullopt;
  }
  SourceSpace& from = **space;
  // Comes before the signature test, because SourceSpace sets its signature only for a profile
  // that passed its checks.
  if (!from.problem().empty()) return std::unexpected(from.problem());
  if (from.signature() != pixels)
    return std::unexpected(std::string("it is a ") + space_name(from.signature()) + " profile and the pixels are " +
                           space_name(pixels));
  if (from.is_srgb()) return std::nullopt;
  auto transform = from.transform(input, output);
  if (!transform) return std::unexpected(transform.error());
  // Moving the pointer leaves the space itself in place, so the transform stays valid. Holding the
  // space keeps it alive even after the cache evicts it.
  return Conversion{std::move(*space), *transform};
}

// lcms2 counts pixels in 32 bits: large images go through in bands.
void run_in_bands(cmsHTRANSFORM transform, const std::uint8_t* in, std::size_t in_pixel, std::uint8_t* out,
                  std::size_t out_pixel, std::size_t pixels) {
  // 2^24 pixels a band: an image of 400,000,000 pixels takes 24 calls, the last with 14,124,032.
  constexpr std::size_t kBand = std::size_t{1} << 24;
  for (std::size_t first = 0; first < pixels; first += kBand)
    cmsDoTransform(transform, in + first * in_pixel, out + first * out_pixel,
                   static_cast<cmsUInt32Number>(std::min(kBand, pixels - first)));
}

}  // namespace

// Each early return leaves transform_ null, which makes convert() do nothing.
SrgbConversion::SrgbConversion(const SourceColour& source, PixelLayout layout, SampleType sample) {
  if (std::holds_alternative<std::monostate>(source)) return;
  const bool grey = layout == PixelLayout::Grey || layout == PixelLayout::GreyAlpha;
  const cmsUInt32Number format = lcms_format(layout, sample);
  // The same format goes in and out, which is what lets convert() write over its input.
  auto conversion = conversion_for(source, grey ? cmsSigGrayData : cmsSigRgbData, format, format);
  if (!conversion) {
    note_ = ignored_note(conversion.error());
    return;
  }
  if (!*conversion) return;
  space_ = std::move((*conversion)->space);
  transform_ = (*conversion)->transform;
  DecodedImage shape;
  shape.layout = layout;
  shape.sample = sample;
  pixel_bytes_ = shape.bytes_per_pixel();
}

void SrgbConversion::convert(std::uint8_t* pixels, std::size_t count) const {
  if (transform_) run_in_bands(transform_, pixels, pixel_bytes_, pixels, pixel_bytes_, count);  // in place
}

void convert_to_srgb(DecodedImage& image, const SourceColour& source) {
  convert_to_srgb(image, image.pixels.data(), source);
}

void convert_to_srgb(DecodedImage& image, std::uint8_t* pixels, const SourceColour& source) {
  const SrgbConversion conversion(source, image.layout, image.sample);
  // A note already on the image is kept when this conversion has none to give.
  if (!conversion.note().empty()) image.colour_note = conversion.note();
  // The rows must be packed: the image is converted as one run of pixels with no gaps between
  // rows.
  conversion.convert(pixels, std::size_t(image.width) * image.height);
}

bool convert_cmyk_to_srgb(const SourceColour& source, std::span<const std::uint8_t> cmyk, bool inverted,
                          DecodedImage& rgb) {
  // The checks below return false without a note. They do not cover rgb.pixels, which the caller
  // must already have allocated at 3 bytes a pixel.
  const std::size_t pixels = std::size_t(rgb.width) * rgb.height;
  if (std::holds_alternative<std::monostate>(source) || cmyk.size() < pixels * 4 || rgb.layout != PixelLayout::Rgb ||
      rgb.sample != SampleType::U8)
    return false;
  // lcms2 reads CMYK as ink amounts (255 = full ink); the reversed flavour reads Adobe's samples.
  auto conversion = conversion_for(source, cmsSigCmykData, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_RGB_8);
  if (!conversion) return rgb.colour_note = ignored_note(conversion.error()), false;
  if (!*conversion) return false;
  run_in_bands((*conversion)->transform, cmyk.data(), 4, rgb.pixels.data(), 3, pixels);
  return true;
}

}  // namespace quenbly::compressor
