// Time and size of the PNG paths on corpus photos: the optimiser's two presets, the lossless
// entry and the quantising entry. bench/png_compare.mjs sets the same images against peer tools.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "compressor/encode/png.hpp"
#include "compressor/png_optimizer/optimizer.hpp"
#include "core/file_io.hpp"
#include "libpng_rgba.hpp"

namespace quenbly::compressor::png {
namespace {

// Holds each photo in both forms, since optimize takes the PNG file and the two compress calls
// take pixels. No benchmark then has to decode inside its loop.
struct Photo {
  std::string name;
  std::vector<std::uint8_t> png;
  DecodedImage rgba;
};

// A few corpus photos of different kinds: opaque RGB, RGBA cut-out, a 3 MP RGBA scan.
const std::vector<Photo>& photos() {
  // Filled on the first call and kept for the whole program, so the benchmarks share one copy.
  static const std::vector<Photo> loaded = [] {
    std::vector<Photo> list;
    const std::filesystem::path corpus = std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus";
    for (const char* file : {"kodak/kodim01.png", "kodak/kodim23.png", "png-extra/rgba_576x384_bird.png",
                             "png-extra/rgba_2048x1536_paper.png"}) {
      auto bytes = read_file_bytes(corpus / file);
      // A file that is missing or does not decode is left out, and the totals then cover fewer
      // photos. Only an empty list stops a benchmark.
      if (!bytes) continue;
      const auto decoded = testing::decode_rgba16(*bytes);
      if (!decoded) continue;
      DecodedImage rgba = make_image(decoded->width, decoded->height, PixelLayout::Rgba);
      // Keeps the high byte of each 16-bit sample: 51,400 becomes 200. Both buffers hold four
      // samples per pixel, so one index serves both.
      for (std::size_t i = 0; i < rgba.pixels.size(); ++i) rgba.pixels[i] = std::uint8_t(decoded->samples[i] >> 8);
      list.push_back({file, std::move(*bytes), std::move(rgba)});
    }
    return list;
  }();
  return loaded;
}

// Run takes a Photo and returns an expected-like result: false on failure, with error() as a
// string, otherwise bytes with a size().
template <class Run>
void run_over_photos(benchmark::State& state, Run run) {
  // This first call also loads the photos, before the timed loop starts.
  if (photos().empty()) {
    state.SkipWithError("corpus photos not found (the shared corpus is absent)");
    return;
  }
  // Declared outside the loop so the counters can read them, but reset on each pass, so they
  // describe one trip over the photos however many iterations run.
  std::size_t in = 0, out = 0;
  for (auto _ : state) {
    in = out = 0;
    for (const Photo& photo : photos()) {
      const auto bytes = run(photo);
      if (!bytes) {
        state.SkipWithError((photo.name + ": " + bytes.error()).c_str());
        return;
      }
      in += photo.png.size();
      out += bytes->size();
    }
  }
  state.counters["input_bytes"] = double(in);
  state.counters["output_bytes"] = double(out);
  // Measured against the corpus PNG even where the run starts from pixels. 3,000,000 bytes in and
  // 2,400,000 out give 0.8; above 1 the output is larger than the file it came from.
  state.counters["output_ratio"] = double(out) / double(in);
}

void BM_PngOptimize(benchmark::State& state) {
  const int preset = int(state.range(0));
  // Capturing by reference is fine here because run_over_photos calls the lambda only before it
  // returns.
  run_over_photos(state, [&](const Photo& photo) { return optimize(photo.png, preset); });
}
BENCHMARK(BM_PngOptimize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngCompressLossless(benchmark::State& state) {
  run_over_photos(state, [](const Photo& photo) { return compress(photo.rgba, 80); });
}
BENCHMARK(BM_PngCompressLossless)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngCompressQuantised(benchmark::State& state) {
  // The benchmark argument is 64 bits wide and is narrowed to a byte, so values registered below
  // must stay within 255.
  const auto quality = std::uint8_t(state.range(0));
  run_over_photos(state, [&](const Photo& photo) { return compress_resized(photo.rgba, quality); });
}
BENCHMARK(BM_PngCompressQuantised)->Arg(50)->Arg(75)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quenbly::compressor::png
