// What converting to sRGB costs per megapixel, by sample layout and kind of source space, and what
// an image whose profile is sRGB pays to be recognised (a lookup in the transform cache).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <filesystem>
#include <vector>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/decode.hpp"

namespace quenbly::compressor {
namespace {

constexpr std::uint32_t kWidth = 2000, kHeight = 1500;  // 3 MP

std::vector<std::uint8_t> saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Adobe RGB (1998)-like: the common wide-gamut camera setting.
IccProfile wide_profile() {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  IccProfile profile{saved(cmsCreateRGBProfile(&d65, &primaries, curves))};
  cmsFreeToneCurve(curve);
  return profile;
}

DecodedImage photo_like(PixelLayout layout, SampleType sample) {
  DecodedImage image = make_image(kWidth, kHeight, layout, sample);
  std::uint32_t state = 12345;
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return image;
}

void report_per_megapixel(benchmark::State& state) {
  state.counters["ms_per_MP"] = benchmark::Counter(
      double(kWidth) * kHeight / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConvertToSrgb(benchmark::State& state, PixelLayout layout, SampleType sample, bool srgb_profile) {
  const DecodedImage source = photo_like(layout, sample);
  const SourceColour colour =
      srgb_profile ? SourceColour(IccProfile{saved(cmsCreate_sRGBProfile())}) : SourceColour(wide_profile());
  DecodedImage image = source;
  convert_to_srgb(image, colour);  // the transform is built once, outside the timing
  for (auto _ : state) {
    state.PauseTiming();
    image.pixels = source.pixels;
    state.ResumeTiming();
    convert_to_srgb(image, colour);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  report_per_megapixel(state);
}
BENCHMARK_CAPTURE(BM_ConvertToSrgb, wide_rgb8, PixelLayout::Rgb, SampleType::U8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToSrgb, wide_rgba8, PixelLayout::Rgba, SampleType::U8, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToSrgb, wide_rgb16, PixelLayout::Rgb, SampleType::U16, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToSrgb, srgb_profile_rgb8, PixelLayout::Rgb, SampleType::U8, true)
    ->Unit(benchmark::kMicrosecond);

// CMYK through the corpus's 557 KB press profile (a 4-D lookup table), as a CMYK JPEG decodes.
void BM_ConvertCmykToSrgb(benchmark::State& state) {
  const auto path = std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus/jpeg/cmyk_swop-icc.jpg";
  if (!std::filesystem::exists(path)) return state.SkipWithError("the shared corpus is missing");
  for (auto _ : state) {
    auto image = decode_image(path);
    if (!image) return state.SkipWithError(image.error().c_str());
    state.counters["MP"] = double(image->width) * image->height / 1e6;
  }
}
BENCHMARK(BM_ConvertCmykToSrgb)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenbly::compressor
