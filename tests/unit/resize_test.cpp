#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/orientation.hpp"
#include "compressor/encode/jpeg.hpp"
#include "compressor/resize/lanczos.hpp"
#include "compressor/resize/resize.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ResizeTargetTest, FitsTheBoxOfEachModeAndNeverEnlarges) {
  struct Case {
    const char* mode;
    double value;
    std::uint32_t width, height;
    std::optional<ImageSize> target;
  } cases[] = {
      {"long-edge", 1600, 4000, 3000, ImageSize{1600, 1200}},
      {"long-edge", 1600, 3000, 4000, ImageSize{1200, 1600}},
      {"long-edge", 1600, 1200, 800, std::nullopt},
      {"long-edge", 1600, 1600, 900, std::nullopt},
      {"width", 1200, 3000, 2000, ImageSize{1200, 800}},
      {"width", 1200, 1000, 5000, std::nullopt},
      {"height", 500, 1000, 333, std::nullopt},
      {"height", 500, 2000, 1000, ImageSize{1000, 500}},
      {"scale", 0.5, 801, 601, ImageSize{401, 301}},
      {"scale", 1.0, 801, 601, std::nullopt},
      {"scale", 2.5, 801, 601, std::nullopt},
      {"scale", 0.5, 1, 1000, std::nullopt},
      {"width", 0.4, 100, 50, ImageSize{1, 1}},
      {"width", 1199.5, 3000, 2000, ImageSize{1200, 800}},  // halves round away from zero
      // Unknown modes, upper-case spellings included, behave as "long-edge".
      {"LONG-EDGE", 1600, 4000, 3000, ImageSize{1600, 1200}},
      {"Width", 1200, 1000, 5000, ImageSize{240, 1200}},
      {"", 1200, 1000, 5000, ImageSize{240, 1200}},
      // Values that are not a positive finite number leave every image untouched.
      {"long-edge", 0, 4000, 3000, std::nullopt},
      {"width", -100, 4000, 3000, std::nullopt},
      {"scale", -0.5, 4000, 3000, std::nullopt},
      {"height", kNaN, 4000, 3000, std::nullopt},
      {"long-edge", kInf, 4000, 3000, std::nullopt},
      {"long-edge", 1e300, 4000, 3000, std::nullopt},  // limited to 4294967295, still no enlargement
      {"long-edge", 10, 0, 3000, std::nullopt},
      {"scale", 0.5, 3000, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resize_target(c.width, c.height, ResizeStep{c.mode, c.value}), c.target)
        << '"' << c.mode << "\" " << c.value << " on " << c.width << 'x' << c.height;
  }
}

TEST(ApplyResizeStepTest, ResamplesToTheTargetOrReturnsTheSameImage) {
  DecodedImage scaled = apply_resize_step(make_image(801, 601, PixelLayout::Rgb), ResizeStep{"scale", 0.5});
  EXPECT_EQ(scaled.width, 401u);
  EXPECT_EQ(scaled.height, 301u);
  EXPECT_EQ(scaled.pixels.size(), 401u * 301u * 3u);

  DecodedImage tiny = apply_resize_step(make_image(100, 50, PixelLayout::Grey), ResizeStep{"width", 0.4});
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);

  DecodedImage source = make_image(1200, 800, PixelLayout::Rgba);
  const std::uint8_t* buffer = source.pixels.data();
  DecodedImage untouched = apply_resize_step(std::move(source), ResizeStep{"long-edge", 1600});
  EXPECT_EQ(untouched.pixels.data(), buffer);  // handed back, not copied or resampled
}

// Fills every pixel with the same sample values (given on a 0..1 scale).
DecodedImage constant_image(std::uint32_t w, std::uint32_t h, PixelLayout layout, SampleType sample,
                            const std::vector<double>& values) {
  DecodedImage image = make_image(w, h, layout, sample);
  const std::size_t channels = image.channels(), bytes = image.bytes_per_sample();
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      std::uint8_t* p = image.pixels.data() + (i * channels + c) * bytes;
      const double v = values[c];
      if (sample == SampleType::U8) {
        *p = std::uint8_t(std::lround(v * 255));
      } else if (sample == SampleType::U16) {
        const auto s = std::uint16_t(std::lround(v * 65535));
        std::memcpy(p, &s, 2);
      } else {
        const auto f = float(v);
        std::memcpy(p, &f, 4);
      }
    }
  }
  return image;
}

double sample_at(const DecodedImage& image, std::size_t index) {
  const std::uint8_t* p = image.pixels.data() + index * image.bytes_per_sample();
  switch (image.sample) {
    case SampleType::U8:
      return *p;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
  return 0;
}

// A flat colour must stay exactly that colour: weights that do not sum to one, or a broken
// premultiply/un-premultiply round trip, show up as a shifted value.
TEST(LanczosResizeTest, KeepsLayoutAndAFlatColourInEveryLayout) {
  const std::vector<double> colour = {0.2, 0.6, 0.9, 0.5};  // the last value is alpha where there is one
  for (PixelLayout layout : {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb, PixelLayout::Rgba}) {
    for (SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      std::vector<double> values(colour.begin(), colour.begin() + make_image(1, 1, layout).channels());
      if (values.size() == 2 || values.size() == 4) values.back() = colour.back();
      const DecodedImage source = constant_image(97, 61, layout, sample, values);
      const DecodedImage expected = constant_image(1, 1, layout, sample, values);
      for (auto [w, h] : {std::pair{30u, 19u}, std::pair{97u, 20u}, std::pair{1u, 1u}, std::pair{150u, 80u}}) {
        const DecodedImage out = lanczos_resize(source, w, h);
        ASSERT_EQ(out.layout, layout);
        ASSERT_EQ(out.sample, sample);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        ASSERT_EQ(out.pixels.size(), out.row_bytes() * h);
        const double tolerance = sample == SampleType::F32 ? 1e-5 : 0;
        for (std::size_t i = 0; i < std::size_t(w) * h * out.channels(); ++i) {
          ASSERT_NEAR(sample_at(out, i), sample_at(expected, i % out.channels()), tolerance)
              << "layout " << int(layout) << " sample " << int(sample) << " size " << w << 'x' << h << " sample index "
              << i;
        }
      }
    }
  }
}

// Black | white: the filter overshoots on both sides of the edge; the output must be clamped to
// the sample range rather than wrap around (a wrapped overshoot turns white pixels black).
TEST(LanczosResizeTest, ClampsTheOvershootAtAHardEdge) {
  for (SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    DecodedImage image = constant_image(200, 4, PixelLayout::Grey, sample, {0.0});
    const DecodedImage white = constant_image(100, 1, PixelLayout::Grey, sample, {1.0});
    for (std::size_t y = 0; y < 4; ++y)
      std::memcpy(image.pixels.data() + y * image.row_bytes() + image.row_bytes() / 2, white.pixels.data(),
                  white.row_bytes());
    const double max = sample == SampleType::U8 ? 255 : sample == SampleType::U16 ? 65535 : 1;
    const DecodedImage out = lanczos_resize(image, 75, 3);
    for (std::size_t y = 0; y < 3; ++y) {
      for (std::size_t x = 0; x < 75; ++x) {
        const double v = sample_at(out, y * 75 + x);
        ASSERT_GE(v, 0) << x;
        ASSERT_LE(v, max) << x;
        if (x < 37) {
          EXPECT_LT(v, max / 2) << "dark side, x " << x;
        } else if (x > 37) {
          EXPECT_GT(v, max / 2) << "bright side, x " << x;
        }
      }
      EXPECT_EQ(sample_at(out, y * 75), 0);
      EXPECT_EQ(sample_at(out, y * 75 + 74), max);
    }
  }
}

// Opaque red next to transparent green: filtering premultiplied colours keeps green out of every
// visible pixel along the border.
TEST(LanczosResizeTest, TransparentPixelsLendNoColour) {
  DecodedImage image = make_image(64, 8, PixelLayout::Rgba);
  for (std::size_t i = 0; i < 64 * 8; ++i) {
    std::uint8_t* p = &image.pixels[i * 4];
    const bool opaque = i % 64 < 32;
    p[0] = opaque ? 255 : 0;
    p[1] = opaque ? 0 : 255;
    p[2] = 0;
    p[3] = opaque ? 255 : 0;
  }
  const DecodedImage out = lanczos_resize(image, 24, 3);
  for (std::size_t i = 0; i < 24 * 3; ++i) {
    const std::uint8_t* p = &out.pixels[i * 4];
    if (p[3] == 0) continue;
    EXPECT_GE(p[0], 254) << "pixel " << i << " alpha " << int(p[3]);
    EXPECT_EQ(p[1], 0) << "pixel " << i << " alpha " << int(p[3]);
  }
  EXPECT_EQ(out.pixels[3], 255);         // far left stays opaque
  EXPECT_EQ(out.pixels[23 * 4 + 3], 0);  // far right stays transparent
}

// Shrinking a one-pixel checkerboard by three must average it to grey; a kernel that is not
// widened with the shrink factor just picks every third pixel and keeps the pattern.
TEST(LanczosResizeTest, ShrinkingAveragesDetailInsteadOfAliasing) {
  DecodedImage image = make_image(96, 96, PixelLayout::Grey);
  for (std::size_t y = 0; y < 96; ++y)
    for (std::size_t x = 0; x < 96; ++x) image.pixels[y * 96 + x] = (x + y) % 2 ? 255 : 0;
  const DecodedImage out = lanczos_resize(image, 32, 32);
  for (std::size_t y = 4; y < 28; ++y)
    for (std::size_t x = 4; x < 28; ++x) EXPECT_NEAR(out.pixels[y * 32 + x], 127.5, 4) << x << ',' << y;
}

// Peak signal-to-noise ratio of two 8-bit images of one size and layout (infinite when equal).
double psnr(const DecodedImage& a, const DecodedImage& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    squares += d * d;
  }
  if (squares == 0) return kInf;
  return 10 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / squares);
}

// A JPEG that a resize step shrinks to a third or less is decoded at a reduced DCT scale (1/2,
// 1/4, 1/8); the result keeps the size the whole decode gets and stays within 45 dB PSNR of it:
// sides that are no multiple of the scale, every EXIF orientation, grey and colour profiles
// included. CMYK files are always decoded whole.
TEST(ShrinkOnLoadTest, MatchesTheWholeDecodeWithinPsnr45) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  std::vector<std::filesystem::path> files = test::corpus_files(corpus / "exif-orientation", ".jpg");
  for (const auto& file : test::corpus_files(corpus / "jpeg", ".jpg"))
    if (!file.filename().string().starts_with("bad_")) files.push_back(file);
  std::size_t reduced_count = 0;
  for (const auto& file : files) {
    auto whole = decode_image(file);
    if (!whole) continue;  // formats TurboJPEG cannot read at all (lossless) are other tests' business
    const bool cmyk = file.filename().string().starts_with("cmyk_");
    const std::uint32_t long_side = std::max(whole->width, whole->height);
    // Shrinks of 3.75 (too little to reduce), 7 (1/2), 14 (1/4) and 25 (1/8).
    const ResizeStep steps[] = {{"long-edge", std::floor(long_side / 3.75)},
                                {"width", std::floor(whole->width / 7.0)},
                                {"height", std::floor(whole->height / 14.0)},
                                {"scale", 0.04}};
    for (const ResizeStep& step : steps) {
      SCOPED_TRACE(file.filename().string() + " " + step.mode + " " + std::to_string(step.value));
      const DecodedImage expected = apply_resize_step(*decode_image(file), step);
      auto decoded = decode_image_for_resize(file, step);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->width, whole->width);
      EXPECT_EQ(decoded->height, whole->height);
      if (decoded->reduction > 1) ++reduced_count;
      if (cmyk || step.mode == "long-edge") {
        EXPECT_EQ(decoded->reduction, 1u);
      }
      const DecodedImage resized = apply_resize_step(std::move(*decoded), step);
      ASSERT_EQ(resized.width, expected.width);
      ASSERT_EQ(resized.height, expected.height);
      ASSERT_EQ(resized.layout, expected.layout);
      EXPECT_GE(psnr(resized, expected), 45.0);
    }
  }
  EXPECT_GT(reduced_count, 2 * files.size());  // most files were decoded reduced at every scale
  // Without a step, or a step that does not shrink, the image comes back whole.
  const auto& photo = files.front();
  EXPECT_EQ(decode_image_for_resize(photo, std::nullopt)->image.width, decode_image(photo)->width);
  EXPECT_EQ(decode_image_for_resize(photo, ResizeStep{"long-edge", 100000})->image.width, decode_image(photo)->width);
}

// A JPEG step that shrinks resamples the picture in its stored orientation and turns only the
// result: the same size and orientation as turning the whole decode first, and the same pixels
// within 45 dB PSNR. Shrinks by 2 (decoded whole) and by 10 (decoded at a reduced scale).
void expect_turned_after_the_shrink(const std::filesystem::path& file, int orientation) {
  const auto whole = decode_image(file);
  ASSERT_TRUE(whole) << whole.error();
  const double long_side = std::max(whole->width, whole->height);
  for (const double shrink : {2.0, 10.0}) {
    const ResizeStep step{"long-edge", std::floor(long_side / shrink)};
    SCOPED_TRACE(file.filename().string() + " shrunk by " + std::to_string(shrink));
    const DecodedImage expected = apply_resize_step(*decode_image(file), step);
    auto decoded = decode_image_for_resize(file, step);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->orientation, orientation);  // left to the step
    const DecodedImage resized = apply_resize_step(std::move(*decoded), step);
    ASSERT_EQ(resized.width, expected.width);
    ASSERT_EQ(resized.height, expected.height);
    EXPECT_GE(psnr(resized, expected), 45.0);
  }
}

// `upright` stored the way EXIF `orientation` describes (turned back), as a JPEG carrying the tag.
std::vector<std::uint8_t> jpeg_stored_as(const DecodedImage& upright, int orientation) {
  const int turn_back = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;  // the others undo themselves
  const auto plain = jpeg::compress(orient_for_display(upright, turn_back), 95);
  const auto exif = test::exif_with_orientation(orientation);
  const std::size_t length = 2 + 6 + exif.size();
  std::vector<std::uint8_t> out(plain->begin(), plain->begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), plain->begin() + 2, plain->end());
  return out;
}

TEST(OrientationAfterResizeTest, EveryOrientationOfAnUnevenFixture) {
  // Sides no multiple of the reduction, a soft spot off every axis of symmetry.
  DecodedImage upright = make_image(250, 170, PixelLayout::Rgb);
  for (std::size_t y = 0; y < upright.height; ++y)
    for (std::size_t x = 0; x < upright.width; ++x) {
      const double spot = std::exp(-(std::pow(double(x) - 60, 2) + std::pow(double(y) - 50, 2)) / 800);
      std::uint8_t* p = &upright.pixels[(y * upright.width + x) * 3];
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = std::uint8_t(40 + 200 * spot);
    }
  test::TempFolder folder;
  for (int orientation = 1; orientation <= 8; ++orientation)
    expect_turned_after_the_shrink(
        folder.write(std::to_string(orientation) + ".jpg", jpeg_stored_as(upright, orientation)), orientation);
}

TEST(OrientationAfterResizeTest, EverySamplePhoto) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  for (const char* kind : {"Landscape", "Portrait"})
    for (int tag = 0; tag <= 8; ++tag)  // 0 is out of range: upright
      expect_turned_after_the_shrink(
          corpus / "exif-orientation" / (std::string(kind) + "_" + std::to_string(tag) + ".jpg"), std::max(tag, 1));
}

}  // namespace
}  // namespace quenbly::compressor
