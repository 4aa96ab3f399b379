// Colour-managed test material: ICC profiles made with lcms2, image files that carry them in each
// container's own way, reference conversions by lcms2's tificc (an independent program), and the
// CIEDE2000 distance between two renderings.
#pragma once

#include <avif/avif.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../support/skip_or_fail.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/decoded_image.hpp"
#include "image_fixtures.hpp"

namespace quenbly::test {

// ---- profiles ----

inline std::vector<std::uint8_t> saved_profile(cmsHPROFILE profile) {
  // Takes over the handle and closes it whatever happens, which lets callers pass a freshly
  // created profile straight in. A null handle or a failed size query gives an empty vector.
  cmsUInt32Number size = 0;
  std::vector<std::uint8_t> bytes;
  // With a null buffer lcms2 only reports the size it needs; the second call then fills a buffer
  // of that size.
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with the given primaries (D65 white) and a pure power curve.
inline std::vector<std::uint8_t> rgb_profile(cmsCIExyYTRIPLE primaries, double gamma) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  // All three channels share one curve, hence the single free, which must wait until the profile
  // has been built and saved.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  auto bytes = saved_profile(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

// Adobe RGB (1998) primaries with gamma 2.2: greens and cyans far outside sRGB.
inline std::vector<std::uint8_t> wide_rgb_profile() {
  // 563 / 256 is 2.19921875, the exact value behind the rounded 2.2.
  return rgb_profile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256);
}

// Display P3: DCI-P3 primaries, D65 white, the sRGB tone curve.
inline std::vector<std::uint8_t> display_p3_profile() {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  // Parameters g, a, b, c, d of lcms2's type 4 curve: Y = (aX + b)^g from d upwards and Y = cX
  // below it. At X = 1 this gives ((1 + 0.055) / 1.055)^2.4 = 1.
  const double srgb[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  auto bytes = saved_profile(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

inline std::vector<std::uint8_t> grey_profile(double gamma) {
  // D50 is the white of the ICC connection space, so the grey axis needs no adaptation to another
  // white.
  const cmsCIExyY d50{0.3457, 0.3585, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  auto bytes = saved_profile(cmsCreateGrayProfile(&d50, curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

// ---- pictures ----

// Saturated patches, mixtures, greys and ramps: the colours a wrong conversion moves most.
inline compressor::DecodedImage colour_chart(compressor::PixelLayout layout,
                                             compressor::SampleType sample = compressor::SampleType::U8) {
  // Four bands of 8 rows, chosen by y / 8: rows 0 to 7 are the hue walk, rows 24 to 31 the soft
  // mixture of the default case.
  constexpr std::uint32_t kWidth = 48, kHeight = 32;
  auto image = compressor::make_image(kWidth, kHeight, layout, sample);
  const std::size_t channels = image.channels();
  const bool grey = channels <= 2, alpha = image.has_alpha();
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const double ramp = x / double(kWidth - 1);
      double rgb[3];
      switch (y / 8) {
        case 0:
          rgb[0] = ramp, rgb[1] = 1 - ramp, rgb[2] = (x / 6) % 2;
          break;  // hue walk
        case 1:
          rgb[0] = ramp, rgb[1] = ramp, rgb[2] = ramp;
          break;  // grey ramp
        case 2:
          // Green flips every 4 columns, red every 8 and blue every 16, so columns 0 to 31 run
          // through all eight on/off combinations.
          rgb[0] = (x / 8) % 2, rgb[1] = (x / 4) % 2, rgb[2] = (x / 16) % 2;
          break;  // primaries
        default:
          rgb[0] = 0.2 + 0.6 * ramp, rgb[1] = 0.5, rgb[2] = 0.8 - 0.5 * ramp;
          break;
      }
      // Falls from 1.0 in the top row to 0.2 in the bottom one (51 in 8 bits). It differs between
      // rows and never reaches zero.
      const double a = 1.0 - 0.8 * (y / double(kHeight - 1));
      const double values[4] = {grey ? (rgb[0] + rgb[1] + rgb[2]) / 3 : rgb[0], rgb[1], rgb[2], a};
      for (std::size_t c = 0; c < channels; ++c) {
        // Alpha is the last channel where there is one. For grey with alpha that is index 1, where
        // values[] holds green, so it cannot simply be looked up by index.
        const double v = alpha && c + 1 == channels ? a : values[c];
        // Counts samples, not bytes. For RGB at x = 1, y = 1, c = 2 it is (48 + 1) * 3 + 2 = 149,
        // which in a 16-bit image is byte 298.
        const std::size_t at = (std::size_t(y) * kWidth + x) * channels + c;
        if (sample == compressor::SampleType::U8)
          image.pixels[at] = static_cast<std::uint8_t>(v * 255 + 0.5);
        else {
          // Adding 0.5 rounds to nearest. The memcpy stores the sample in the machine's byte order
          // without needing the byte buffer to be aligned for 16-bit access.
          const auto wide = static_cast<std::uint16_t>(v * 65535 + 0.5);
          std::memcpy(&image.pixels[at * 2], &wide, 2);
        }
      }
    }
  return image;
}

// ---- containers ----

struct PngColourChunks {
  // A view, not a copy: the profile bytes must stay alive until png_with_colour has run. Empty
  // means that no iCCP chunk is set.
  std::span<const std::uint8_t> icc;
  // The encoding exponent as gAMA holds it, the inverse of a profile's curve: 1 / 2.2 goes with a
  // 2.2 power curve, 1.0 with linear samples.
  std::optional<double> gamma;
  std::optional<std::array<double, 8>> chromaticities;  // white, red, green, blue (x, y)
  bool srgb = false;
};

// An empty profile is allowed and gives a PNG without colour chunks, which serves as the plain
// version of the container.
inline PngColourChunks icc_chunk(std::span<const std::uint8_t> icc) {
  PngColourChunks chunks;
  chunks.icc = icc;
  return chunks;
}
inline PngColourChunks gamma_chunks(double gamma, std::optional<std::array<double, 8>> chromaticities = std::nullopt) {
  PngColourChunks chunks;
  chunks.gamma = gamma;
  chunks.chromaticities = chromaticities;
  return chunks;
}
inline PngColourChunks srgb_chunk() {
  PngColourChunks chunks;
  chunks.srgb = true;
  return chunks;
}

inline std::vector<std::uint8_t> png_with_colour(const compressor::DecodedImage& image, const PngColourChunks& chunks) {
  // The fields are independent: each one that is set is handed to libpng, so a profile and a
  // contradicting gamma can be put on one picture to test which wins.
  return png_file_with_chunks(image, [&](png_structp png, png_infop info) {
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);  // write vendor sRGB profiles as they are
    if (!chunks.icc.empty())
      png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, chunks.icc.data(), png_uint_32(chunks.icc.size()));
    if (chunks.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (chunks.gamma) png_set_gAMA(png, info, *chunks.gamma);
    if (const auto& c = chunks.chromaticities)
      png_set_cHRM(png, info, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6], (*c)[7]);
  });
}

// A JPEG with the profile in APP2 segments of at most `piece` profile bytes each, right after SOI.
inline std::vector<std::uint8_t> jpeg_with_icc(const std::vector<std::uint8_t>& jpeg, std::span<const std::uint8_t> icc,
                                               std::size_t piece = 65519) {
  // The first two bytes are the SOI marker. Everything after them is appended unchanged at the
  // end, so the coded picture stays the same.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // Rounds up: 450 profile bytes in pieces of 200 make 3 segments of 200, 200 and 50. Number and
  // count are written as single bytes, so a profile must fit in 255 pieces. An empty profile adds
  // no segment.
  const std::size_t count = (icc.size() + piece - 1) / piece;
  for (std::size_t i = 0; i < count; ++i) {
    const auto part = icc.subspan(i * piece, std::min(piece, icc.size() - i * piece));
    // The length counts its own 2 bytes and the 14 of tag, zero, number and count, but not the
    // marker. The default piece gives 2 + 14 + 65519 = 65535, the most that 16 bits can hold.
    const std::size_t length = 2 + 14 + part.size();
    out.insert(out.end(), {0xFF, 0xE2, std::uint8_t(length >> 8), std::uint8_t(length)});
    const char tag[] = "ICC_PROFILE";
    out.insert(out.end(), tag, tag + sizeof tag);  // with its terminating zero
    out.push_back(std::uint8_t(i + 1));
    out.push_back(std::uint8_t(count));
    out.insert(out.end(), part.begin(), part.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A lossless WebP of an 8-bit RGBA image in an extended container with an ICCP chunk.
inline std::vector<std::uint8_t> webp_with_icc(const compressor::DecodedImage& rgba,
                                               std::span<const std::uint8_t> icc) {
  const std::vector<std::uint8_t> simple = webp_file(rgba);
  std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  // The VP8X payload is 10 bytes: four for flags and reserved bits, then three for each side.
  put_le32(body, 10);
  body.insert(body.end(), {0x20 | 0x10, 0, 0, 0});  // ICC and alpha flags
  // Sides are stored less one, as 24-bit little-endian numbers: a width of 48 becomes 47, 0, 0.
  for (std::uint32_t side : {rgba.width - 1, rgba.height - 1})
    body.insert(body.end(), {std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side >> 16)});
  body.insert(body.end(), {'I', 'C', 'C', 'P'});
  // The size field holds the true profile length. RIFF chunks start at even offsets, so an odd
  // length is followed by a zero byte that is not counted.
  put_le32(body, static_cast<std::uint32_t>(icc.size()));
  body.insert(body.end(), icc.begin(), icc.end());
  if (icc.size() % 2) body.push_back(0);
  // Skips the 12 bytes "RIFF", size and "WEBP" of the simple file, since this container writes its
  // own.
  body.insert(body.end(), simple.begin() + 12, simple.end());  // the VP8L chunk
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size covers all that follows the size field, "WEBP" included, which is why the body
  // is put together first.
  put_le32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A lossless AVIF (identity matrix, 4:4:4) of 8-bit RGB or RGBA, with an ICC profile or CICP.
inline std::vector<std::uint8_t> avif_with_colour(const compressor::DecodedImage& image,
                                                  std::span<const std::uint8_t> icc, std::uint16_t primaries = 2,
                                                  std::uint16_t transfer = 2) {
  avifImage* avif = avifImageCreate(image.width, image.height, 8, AVIF_PIXEL_FORMAT_YUV444);
  // Identity matrix, full range and 4:4:4 keep the RGB samples as they are, without matrix
  // rounding or chroma subsampling. Tests that compare pixels exactly rely on this.
  avif->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
  avif->yuvRange = AVIF_RANGE_FULL;
  // 2 is the CICP code for "unspecified", the default of both arguments, so a file with a profile
  // makes no second claim about its colours.
  avif->colorPrimaries = primaries;
  avif->transferCharacteristics = transfer;
  if (!icc.empty()) avifImageSetProfileICC(avif, icc.data(), icc.size());
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, avif);
  rgb.format = image.has_alpha() ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  // libavif's struct wants a writable pointer, but the conversion to YUV only reads through it.
  rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());
  rgb.rowBytes = static_cast<std::uint32_t>(image.row_bytes());
  std::vector<std::uint8_t> out;
  avifEncoder* encoder = avifEncoderCreate();
  encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  encoder->speed = 10;
  avifRWData written = AVIF_DATA_EMPTY;
  // If either step fails the result is an empty vector. The bytes are copied out before written is
  // freed below.
  if (avifImageRGBToYUV(avif, &rgb) == AVIF_RESULT_OK && avifEncoderWrite(encoder, avif, &written) == AVIF_RESULT_OK)
    out.assign(written.data, written.data + written.size);
  avifRWDataFree(&written);
  avifEncoderDestroy(encoder);
  avifImageDestroy(avif);
  return out;
}

// ---- reference conversion and comparison ----

inline bool have_program(const char* name) {
  // The shell does the lookup, so a name on PATH and a full path such as /usr/bin/convert both
  // work.
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Both arguments must be string literals, because the message is joined by the compiler from
// adjacent literals.
#define QUENBLY_REQUIRE_PROGRAM(name, package) \
  if (!::quenbly::test::have_program(name)) QUENBLY_SKIP_OR_FAIL(name " is not installed (Debian package " package ")")

// The colour samples (alpha dropped) at their own depth, for a TIFF that tificc reads.
inline compressor::DecodedImage colour_only(const compressor::DecodedImage& image) {
  if (!image.has_alpha()) return image;
  const bool grey = image.layout == compressor::PixelLayout::GreyAlpha;
  auto out = compressor::make_image(image.width, image.height,
                                    grey ? compressor::PixelLayout::Grey : compressor::PixelLayout::Rgb, image.sample);
  // Colour samples come first in a pixel, so copying the shorter output pixel drops the alpha. For
  // 16-bit RGBA the source advances 8 bytes and 6 are copied.
  const std::size_t in_pixel = image.bytes_per_pixel(), out_pixel = out.bytes_per_pixel();
  for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i)
    std::memcpy(&out.pixels[i * out_pixel], &image.pixels[i * in_pixel], out_pixel);
  return out;
}

// `source` (samples as the file stores them) converted to sRGB by lcms2's tificc: relative
// colorimetric, black-point compensation, 16-bit output.
inline compressor::DecodedImage tificc_reference(const compressor::DecodedImage& source,
                                                 std::span<const std::uint8_t> icc, const TempFolder& folder) {
  const auto in = folder.file("reference-in.tif"), out = folder.file("reference-out.tif");
  const auto profile = folder.write("reference.icc", icc);
  // Callers reuse one folder for several conversions; without this, a result left by an earlier
  // one could be taken for the output of a failed run.
  std::filesystem::remove(out);
  EXPECT_TRUE(write_tiff(in, colour_only(source)));
  // No output profile is named, as tificc defaults to sRGB. The profile is given with -i because
  // the TIFF is written without one.
  const std::string command =
      "tificc -t1 -b -w16 -i'" + profile.string() + "' '" + in.string() + "' '" + out.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto decoded = compressor::decode_image(out);
  EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error());
  // On failure the test is already marked as failed above, and the caller gets an empty image.
  return decoded ? std::move(*decoded) : compressor::DecodedImage{};
}

struct ColourDistance {
  double max = 0, mean = 0;
};

// CIEDE2000 between two renderings of one picture (both read as sRGB), pixel by pixel.
inline ColourDistance delta_e_2000(const compressor::DecodedImage& a, const compressor::DecodedImage& b) {
  const auto x = compressor::to_rgb8(a), y = compressor::to_rgb8(b);
  // Pictures that differ in size or are empty count as hugely distant, so a closeness check fails
  // instead of passing with nothing compared.
  if (x.width != y.width || x.height != y.height || x.pixels.empty()) return {1e9, 1e9};
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  // Lab values are kept as doubles, which avoids rounding them before the difference is taken.
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::size_t count = std::size_t(x.width) * x.height;
  std::vector<cmsCIELab> lab_x(count), lab_y(count);
  cmsDoTransform(to_lab, x.pixels.data(), lab_x.data(), cmsUInt32Number(count));
  cmsDoTransform(to_lab, y.pixels.data(), lab_y.data(), cmsUInt32Number(count));
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  ColourDistance distance;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = cmsCIE2000DeltaE(&lab_x[i], &lab_y[i], 1, 1, 1);
    distance.max = std::max(distance.max, d);
    distance.mean += d / double(count);
  }
  return distance;
}

// The alpha samples of an image, scaled to 8 bits.
inline std::vector<std::uint8_t> alpha_of(const compressor::DecodedImage& image) {
  // Going through RGBA first puts alpha at every fourth byte whatever the layout and depth of the
  // image.
  const auto rgba = compressor::to_rgba8(image);
  std::vector<std::uint8_t> alpha;
  for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) alpha.push_back(rgba.pixels[i]);
  return alpha;
}

}  // namespace quenbly::test
