// Intake speed: load_images on 1,000 files (48 decoded photos, 952 header reads), given one by
// one and as their folder, and its two halves on their own. Needs the shared corpus.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "jobs/load_images.hpp"
#include "jobs/thumbnails.hpp"

namespace {

namespace fs = std::filesystem;
// Must stay above kPhoto, which is built from it: within one file, globals are initialised in the
// order they are written.
const fs::path kCorpus = fs::path(QUENBLY_SHARED_DIR) / "corpus";
const std::string kPhoto = (kCorpus / "jpeg" / "photo_12mp_orient6_srgb-icc_extxmp.jpg").string();

// Measured-only paths: every corpus image of the five header-readable formats, repeated.
std::vector<std::string> header_paths(std::size_t count) {
  // Callers check corpus_present first. The photo it looks for lies in the jpeg folder, so the
  // pool then has at least one entry and the modulo below never divides by zero.
  std::vector<std::string> pool;
  for (const char* folder : {"kodak", "webp", "tiff", "jpeg", "png-extra"})
    for (const auto& entry : fs::directory_iterator(kCorpus / folder)) pool.push_back(entry.path().string());
  std::vector<std::string> paths;
  // Wraps round when more paths are asked for than there are files: with a pool of 300, path 300
  // is file 0 again.
  for (std::size_t i = 0; i < count; ++i) paths.push_back(pool[i % pool.size()]);
  return paths;
}

// On false the benchmark is already marked as skipped, and the caller must return without entering
// its loop.
bool corpus_present(benchmark::State& state) {
  if (fs::exists(kPhoto)) return true;
  state.SkipWithError(("corpus not found at " + kCorpus.string()).c_str());
  return false;
}

// 1,000 distinct files in a scratch folder, in path order: the intake takes a file given twice
// once, so repeating a path would measure less work. The photos come first, so the same 48 are
// decoded whether the files or their folder are given.
class ScratchImages {
 public:
  ScratchImages() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "quenbly-intake-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    const auto others = header_paths(1000 - quenbly::jobs::kDecodedPreviewLimit);
    for (std::size_t i = 0; i < 1000; ++i) {
      const bool photo = i < quenbly::jobs::kDecodedPreviewLimit;
      // The first files are copies of the one photo, the rest come from the header list. With a
      // limit of 48, i = 47 is the last photo and i = 48 takes others[0].
      const fs::path source = photo ? fs::path(kPhoto) : fs::path(others[i - quenbly::jobs::kDecodedPreviewLimit]);
      char prefix[8];
      // Zero padding makes name order equal number order, so 48 becomes "0048-" and sorts before
      // "0100-". The number also keeps copies of the same source from colliding. Four digits, the
      // dash and the terminator take 6 of the 8 bytes.
      std::snprintf(prefix, sizeof prefix, "%04zu-", i);
      const fs::path copy = folder_ / (prefix + source.filename().string());
      fs::copy_file(source, copy);
      files_.push_back(copy.string());
    }
  }
  ~ScratchImages() {
    // The overload with an error code reports a failed removal there instead of throwing, which
    // would end the program from a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // The reference is valid only while the ScratchImages object lives.
  const std::vector<std::string>& files() const { return files_; }
  std::string folder() const { return folder_.string(); }

 private:
  fs::path folder_;
  std::vector<std::string> files_;
};

void load_and_count(benchmark::State& state, const std::vector<std::string>& paths) {
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto images = quenbly::jobs::load_images(paths);
    // Counts the entries without an error, so a run where files failed to load can be told from a
    // fast one.
    listed = static_cast<std::size_t>(std::ranges::count_if(images, [](const auto& image) { return !image.error; }));
  }
  state.counters["listed"] = static_cast<double>(listed);
}

void BM_LoadImages1000Files(benchmark::State& state) {
  if (!corpus_present(state)) return;
  const ScratchImages scratch;
  load_and_count(state, scratch.files());
}
// A fixed count avoids the library's trial runs, each of which would copy the 1,000 files again.
// Real time includes work done on other threads, which the default CPU time of the main thread
// would miss.
BENCHMARK(BM_LoadImages1000Files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadImagesFolderOf1000(benchmark::State& state) {
  if (!corpus_present(state)) return;
  const ScratchImages scratch;
  // A list with one path, the folder, so finding the files inside it becomes part of the measured
  // work.
  load_and_count(state, {scratch.folder()});
}
BENCHMARK(BM_LoadImagesFolderOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PreviewDecode12MpPhotoAndThumbnail(benchmark::State& state) {
  if (!corpus_present(state)) return;
  for (auto _ : state) {
    auto decoded = quenbly::compressor::decode_image_for_preview(kPhoto, quenbly::jobs::kPreviewDecodeMinSide);
    // The thumbnail step gets the width and height returned beside the preview image, not the
    // image's own fields as in BM_Thumbnail12Mp.
    benchmark::DoNotOptimize(quenbly::jobs::generate_thumbnail(decoded->image, decoded->width, decoded->height));
  }
}
BENCHMARK(BM_PreviewDecode12MpPhotoAndThumbnail)->Unit(benchmark::kMillisecond);

void BM_Thumbnail12Mp(benchmark::State& state) {
  if (!corpus_present(state)) return;
  // Decoded once before the loop, leaving only the thumbnail step in the timing.
  const auto image = quenbly::compressor::decode_image(kPhoto);
  for (auto _ : state) benchmark::DoNotOptimize(quenbly::jobs::generate_thumbnail(*image, image->width, image->height));
}
BENCHMARK(BM_Thumbnail12Mp)->Unit(benchmark::kMillisecond);

void BM_ReadHeaders(benchmark::State& state) {
  if (!corpus_present(state)) return;
  const auto paths = header_paths(100);
  for (auto _ : state)
    for (const auto& path : paths) benchmark::DoNotOptimize(quenbly::compressor::read_image_dimensions(path));
  // One iteration reads the whole list, so 10 iterations count as 1,000 items and the rate is in
  // files per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_ReadHeaders)->Unit(benchmark::kMicrosecond);

}  // namespace
