// Intake speed: load_images on 1,000 paths (48 decoded photos, 952 header reads), and its two
// halves on their own. Needs the shared corpus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "jobs/load_images.hpp"
#include "jobs/thumbnails.hpp"

namespace {

namespace fs = std::filesystem;
const fs::path kCorpus = fs::path(QUENBLY_SHARED_DIR) / "corpus";
const std::string kPhoto = (kCorpus / "jpeg" / "photo_12mp_orient6_srgb-icc_extxmp.jpg").string();

// Measured-only paths: every corpus image of the five header-readable formats, repeated.
std::vector<std::string> header_paths(std::size_t count) {
  std::vector<std::string> pool;
  for (const char* folder : {"kodak", "webp", "tiff", "jpeg", "png-extra"})
    for (const auto& entry : fs::directory_iterator(kCorpus / folder)) pool.push_back(entry.path().string());
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back(pool[i % pool.size()]);
  return paths;
}

bool corpus_present(benchmark::State& state) {
  if (fs::exists(kPhoto)) return true;
  state.SkipWithError(("corpus not found at " + kCorpus.string()).c_str());
  return false;
}

void BM_LoadImages1000Paths(benchmark::State& state) {
  if (!corpus_present(state)) return;
  std::vector<std::string> paths(quenbly::jobs::kDecodedPreviewLimit, kPhoto);
  for (auto& path : header_paths(1000 - paths.size())) paths.push_back(std::move(path));
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto images = quenbly::jobs::load_images(paths);
    listed = static_cast<std::size_t>(std::ranges::count_if(images, [](const auto& image) { return !image.error; }));
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_LoadImages1000Paths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PreviewDecode12MpPhotoAndThumbnail(benchmark::State& state) {
  if (!corpus_present(state)) return;
  for (auto _ : state) {
    auto decoded = quenbly::compressor::decode_image_for_preview(kPhoto, quenbly::jobs::kPreviewDecodeMinSide);
    benchmark::DoNotOptimize(quenbly::jobs::generate_thumbnail(decoded->image, decoded->width, decoded->height));
  }
}
BENCHMARK(BM_PreviewDecode12MpPhotoAndThumbnail)->Unit(benchmark::kMillisecond);

void BM_Thumbnail12Mp(benchmark::State& state) {
  if (!corpus_present(state)) return;
  const auto image = quenbly::compressor::decode_image(kPhoto);
  for (auto _ : state) benchmark::DoNotOptimize(quenbly::jobs::generate_thumbnail(*image, image->width, image->height));
}
BENCHMARK(BM_Thumbnail12Mp)->Unit(benchmark::kMillisecond);

void BM_ReadHeaders(benchmark::State& state) {
  if (!corpus_present(state)) return;
  const auto paths = header_paths(100);
  for (auto _ : state)
    for (const auto& path : paths) benchmark::DoNotOptimize(quenbly::compressor::read_image_dimensions(path));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_ReadHeaders)->Unit(benchmark::kMicrosecond);

}  // namespace
