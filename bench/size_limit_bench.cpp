// Encoding under a size limit on the corpus photos (Kodak, two 1800x1200 photos and three larger
// JPEG photos) at 100 kB, 300 kB and 1 MB, for JPEG, WebP and AVIF with quality 80 at the top.
// Counters: full encodes per image; the search's time against one encode at quality 80; the mean
// output size as a share of the limit where quality 80 does not fit; the share of images whose
// chosen quality is the best that fits (found by encoding every quality) or one step below it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compressor/decode/decode.hpp"
#include "compressor/formats.hpp"
#include "jobs/size_limit.hpp"

namespace quenbly::jobs {
namespace {

namespace fs = std::filesystem;
using compressor::DecodedImage;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kTop = 80;

const std::vector<DecodedImage>& photos() {
  static const std::vector<DecodedImage> images = [] {
    std::vector<DecodedImage> out;
    const fs::path corpus = fs::path(QUENBLY_SHARED_DIR) / "corpus";
    std::vector<fs::path> paths = {
        corpus / "exif-orientation/Landscape_0.jpg", corpus / "exif-orientation/Portrait_0.jpg",
        corpus / "jpeg/photo_2725x2225_noicc.jpg", corpus / "jpeg/photo_adobergb-icc_xmp.jpg",
        corpus / "jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg"};
    if (fs::is_directory(corpus / "kodak"))
      for (const auto& entry : fs::directory_iterator(corpus / "kodak")) paths.push_back(entry.path());
    for (const auto& path : paths)
      if (auto image = compressor::decode_image(path)) out.push_back(std::move(*image));
    return out;
  }();
  return images;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The best quality that fits, found by encoding the qualities from the top down (the lowest
// first, to see whether any fits); sizes are kept per format and photo for the other limits.
std::optional<std::size_t> best_fitting_rung(const std::string& format, std::size_t photo, std::uint64_t limit) {
  static std::map<std::pair<std::string, std::size_t>, std::map<std::size_t, std::size_t>> cache;
  const auto ladder = quality_ladder(format, kTop, kDefaultMinQuality, false);
  auto& sizes = cache[{format, photo}];
  const auto size = [&](std::size_t rung) {
    if (!sizes.contains(rung))
      sizes[rung] = compressor::compress_with_context(photos()[photo], format, {format, ladder[rung]}, false)->size();
    return sizes[rung];
  };
  if (size(ladder.size() - 1) > limit) return std::nullopt;
  for (std::size_t rung = 0;; ++rung)
    if (size(rung) <= limit) return rung;
}

void BM_SizeLimit(benchmark::State& state, std::string format, std::uint64_t limit) {
  const auto& images = photos();
  if (images.empty()) {
    state.SkipWithError("the shared corpus is missing");
    return;
  }
  CompressSettings settings{format, kTop};
  settings.max_size = limit;
  const auto ladder = quality_ladder(format, kTop, kDefaultMinQuality, false);
  double search_seconds = 0, fixed_seconds = 0, encodes = 0, share_sum = 0;
  std::size_t share_count = 0, compared = 0, close = 0, over = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      auto started = Clock::now();
      auto fixed = compressor::compress_with_context(images[i], format, {format, kTop}, false);
      fixed_seconds += seconds_since(started);
      started = Clock::now();
      auto result = encode_within_limit(images[i], format, settings, false);
      search_seconds += seconds_since(started);
      if (!fixed || !result) {
        state.SkipWithError("an encode failed");
        return;
      }
      encodes += result->full_encodes;
      if (!result->fits) ++over;
      if (fixed->size() > limit && result->fits) {
        share_sum += double(result->bytes.size()) / double(limit);
        ++share_count;
      }
      state.PauseTiming();
      const auto best = best_fitting_rung(format, i, limit);
      state.ResumeTiming();
      if (best && result->fits && !result->shrunk) {
        const auto rung = std::size_t(std::find(ladder.begin(), ladder.end(), *result->quality) - ladder.begin());
        ++compared;
        if (rung == *best || rung == *best + 1) ++close;
      }
    }
  }
  const double count = double(images.size());
  state.counters["images"] = count;
  state.counters["encodes_per_image"] = encodes / count;
  state.counters["time_vs_one_encode"] = search_seconds / fixed_seconds;
  state.counters["size_share_of_limit"] = share_count ? share_sum / double(share_count) : 0;
  state.counters["top_did_not_fit"] = double(share_count);
  state.counters["same_or_one_below"] = compared ? double(close) / double(compared) : 0;
  state.counters["cannot_fit"] = double(over);
}

BENCHMARK_CAPTURE(BM_SizeLimit, jpeg_100k, "jpg", 100'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, jpeg_300k, "jpg", 300'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, jpeg_1M, "jpg", 1'000'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, webp_100k, "webp", 100'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, webp_300k, "webp", 300'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, webp_1M, "webp", 1'000'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, avif_100k, "avif", 100'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, avif_300k, "avif", 300'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SizeLimit, avif_1M, "avif", 1'000'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quenbly::jobs
