// Throughput of the engine's heavy steps on photo-sized images, one core each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "compressor/decode/decode.hpp"
#include "compressor/encode/jpeg.hpp"
#include "compressor/resize/lanczos.hpp"
#include "compressor/resize/resize.hpp"

namespace quenbly::compressor {
namespace {

// A photo-like test card: smooth gradients with some fine texture, so codecs and filters do
// representative work.
DecodedImage synthetic_photo(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  DecodedImage image = make_image(width, height, layout);
  const std::size_t channels = image.channels();
  // The fixed seed makes each run produce the same pixels, so timings and output sizes can be
  // compared between runs.
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = image.pixels.data() + std::size_t(y) * image.row_bytes();
    for (std::uint32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain runs from -8 to 7 and is shared by the
      // pixel's channels.
      const int grain = int(noise >> 28) - 8;
      for (std::size_t c = 0; c < channels; ++c) {
        // Channel c climbs c + 1 times as steeply across the width, so the channels differ. At x =
        // 2000 of 4000 and y = 1500 of 3000, channel 2 gets (382 + 127) / 2 = 254. Further right
        // it passes 255, which is why the sum is clamped and not just cast.
        const int base = int((x * (c + 1) * 255ull) / width + (y * 255ull) / height) / 2;
        row[x * channels + c] = std::uint8_t(std::clamp(base + grain, 0, 255));
      }
      // Replaces the gradient the loop above put in the fourth channel with 64-pixel tiles of 128
      // and 255, so RGBA work meets both partial and full alpha.
      if (channels == 4) row[x * 4 + 3] = std::uint8_t((x / 64 + y / 64) % 2 ? 255 : 128);
    }
  }
  return image;
}

// The 12 MP corpus photo, or a synthetic one written to a temporary JPEG when the corpus is absent.
std::filesystem::path photo_12mp() {
  const std::filesystem::path corpus =
      std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus/jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg";
  if (std::filesystem::exists(corpus)) return corpus;
  const auto path = std::filesystem::temp_directory_path() / "quenbly-bench-12mp.jpg";
  // A file left by an earlier run is used again, so the card is drawn and encoded only when the
  // path is free.
  if (!std::filesystem::exists(path)) {
    const auto bytes = jpeg::compress(synthetic_photo(4000, 3000, PixelLayout::Rgb), 90);
    if (!bytes) return path;  // the decode then reports the missing file
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes->data(), 1, bytes->size(), f);
      std::fclose(f);
    }
  }
  return path;
}

void BM_DecodeAndEncodeJpeg12MP(benchmark::State& state) {
  // Resolved before the loop, so making the synthetic file is never part of the timing.
  const auto path = photo_12mp();
  std::size_t output = 0;
  for (auto _ : state) {
    auto image = decode_image(path);
    if (!image) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    auto bytes = jpeg::compress(*image, 75);
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    // Overwritten on each pass, so the counter shows the size of the last encode and not a sum.
    output = bytes->size();
  }
  state.counters["output_bytes"] = double(output);
  // The label shows which photo was measured, since figures from the corpus file and the synthetic
  // one are not comparable.
  state.SetLabel(path.filename().string());
}
BENCHMARK(BM_DecodeAndEncodeJpeg12MP)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_LanczosToLongEdge1600(benchmark::State& state, PixelLayout layout) {
  const DecodedImage source = synthetic_photo(6000, 4000, layout);
  const auto target = resize_target(source.width, source.height, ResizeStep{"long-edge", 1600});
  for (auto _ : state) {
    DecodedImage out = lanczos_resize(source, target->width, target->height);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  // 24.0 is 6000 x 4000 / 1e6, the megapixels of one pass; the library multiplies it by the
  // iterations and divides by the time. Change it together with the source size above.
  state.counters["source_MP_per_s"] = benchmark::Counter(24.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_LanczosToLongEdge1600, rgb_24mp, PixelLayout::Rgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LanczosToLongEdge1600, rgba_24mp, PixelLayout::Rgba)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenbly::compressor
