#include "compressor/png_optimizer/optimizer.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "compressor/png_optimizer/deflate.hpp"
#include "compressor/png_optimizer/filters.hpp"
#include "compressor/png_optimizer/reader.hpp"
#include "compressor/png_optimizer/reductions.hpp"
#include "compressor/png_optimizer/writer.hpp"
#include "core/processors.hpp"

namespace quenbly::compressor::png {
namespace {

// A fast libdeflate level ranks the candidates nearly as the final level would, at a fraction of
// the time. Small images are judged at the final level: it costs little there, and fast levels
// misjudge short streams.
constexpr int kEvaluationLevel = 4;
constexpr std::size_t kSmallImageBytes = 256 * 1024;

// Ranking filter trials at level 6 picks the trial that wins at level 10 on 26 of the 29 PNGs of
// the benchmark set (level 4: 24), at a fraction of a final deflate per trial.
constexpr int kTrialRankingLevel = 6;

// Which single filter suits an image best varies (Sub, Up, Paeth, a per-row choice...), and a
// wrong one costs a few percent: every strategy is tried.
constexpr FilterStrategy kFilterTrials[] = {FilterStrategy::Bigrams, FilterStrategy::Sub, FilterStrategy::Paeth,
                                            FilterStrategy::None,    FilterStrategy::Up,  FilterStrategy::Average,
                                            FilterStrategy::MinSum};

// The libdeflate level of the final deflate.
std::optional<int> preset_level(int preset) {
  if (preset == 1) return 10;
  if (preset == 2) return 11;
  return std::nullopt;
}

// Palette and sub-byte rows rarely gain from filtering; wider samples take a cheap per-row choice
// (on photos the bigram count picks better filters than the minimum sum).
FilterStrategy quick_filter(const PngRaster& raster) {
  return raster.colour_type == ColourType::Palette || raster.bit_depth < 8 ? FilterStrategy::None
                                                                           : FilterStrategy::Bigrams;
}

std::size_t overhead(const PngRaster& format) { return png_file_size(format, 0); }

// Runs task(0 .. count-1) on up to one thread per core, the caller's included. False when a task
// ran out of memory.
bool run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        task(i);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
  };
  const std::size_t threads = std::min(count, available_processors());
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to spare: the ones running, the caller's included, share the tasks
    }
  }
  work();
  helpers.clear();
  return !failed;
}

// The smallest file size any task has reached; a task only asks libdeflate for output that can
// still win, so a losing one produces nothing.
class SmallestSoFar {
 public:
  explicit SmallestSoFar(std::size_t limit) : best_(limit) {}
  // The zlib size a candidate with `overhead` header bytes must not exceed, or 0 if it cannot win.
  std::size_t stream_budget(std::size_t overhead) const {
    const std::size_t best = best_.load();
    return best > overhead ? best - overhead : 0;
  }
  void offer(std::size_t file_size) {
    std::size_t best = best_.load();
    while (file_size < best && !best_.compare_exchange_weak(best, file_size)) {
    }
  }

 private:
  std::atomic<std::size_t> best_;
};

struct Attempt {
  std::optional<std::vector<std::uint8_t>> stream;
  std::size_t file_size = SIZE_MAX;
};

// Deflates `filtered` for `format` unless it cannot beat the bound; records the result.
Attempt deflate_within(const PngRaster& format, const std::vector<std::uint8_t>& filtered, int level,
                       SmallestSoFar& bound) {
  Attempt attempt;
  const std::size_t budget = bound.stream_budget(overhead(format));
  if (budget == 0) return attempt;
  attempt.stream = zlib_compress(filtered, level, budget);
  if (!attempt.stream) return attempt;
  attempt.file_size = png_file_size(format, attempt.stream->size());
  bound.offer(attempt.file_size);
  return attempt;
}

// Index of the smallest attempt (the earliest on ties), or nothing when none produced output.
std::optional<std::size_t> smallest(const std::vector<Attempt>& attempts) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < attempts.size(); ++i)
    if (attempts[i].stream && (!best || attempts[i].file_size < attempts[*best].file_size)) best = i;
  return best;
}

constexpr const char* kOutOfMemory = "out of memory while optimising the PNG";

std::unexpected<std::string> unknown_preset(int preset) {
  return std::unexpected("unknown PNG optimiser preset " + std::to_string(preset));
}

// The rows of the filter trial whose deflate at kTrialRankingLevel is smallest. Each trial is
// filtered inside its own task and only its size is kept, so that a large raster is never held
// once per trial; the winner is filtered again (the quick choice's rows are reused).
std::expected<std::vector<std::uint8_t>, std::string> best_ranked_trial(const PngRaster& raster,
                                                                        std::vector<std::uint8_t>& quick_rows) {
  const FilterStrategy quick = quick_filter(raster);
  SmallestSoFar bound(SIZE_MAX);
  std::vector<std::size_t> sizes(std::size(kFilterTrials), SIZE_MAX);  // SIZE_MAX: lost, or failed
  if (!run_in_parallel(sizes.size(), [&](std::size_t i) {
        const FilterStrategy trial = kFilterTrials[i];
        const Attempt attempt = trial == quick
                                    ? deflate_within(raster, quick_rows, kTrialRankingLevel, bound)
                                    : deflate_within(raster, filter_rows(raster, trial), kTrialRankingLevel, bound);
        sizes[i] = attempt.file_size;
      }))
    return std::unexpected(std::string(kOutOfMemory));
  const std::size_t best = static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
  if (sizes[best] == SIZE_MAX) return std::unexpected(std::string("deflate compression failed"));
  if (kFilterTrials[best] == quick) return std::move(quick_rows);
  return filter_rows(raster, kFilterTrials[best]);
}

// The smallest PNG of `input` and its reductions, or nothing when none is smaller than
// `must_beat` bytes.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> optimize_below(PngRaster input, int level,
                                                                                    std::size_t must_beat) {
  // Fast evaluation: every candidate with its quick filter choice and a fast deflate.
  std::vector<PngRaster> candidates;
  candidates.push_back(std::move(input));
  for (PngRaster& reduced : lossless_reductions(candidates.front())) candidates.push_back(std::move(reduced));
  std::vector<std::vector<std::uint8_t>> quick_filtered(candidates.size());
  std::size_t winner = 0;
  if (candidates.size() == 1) {
    quick_filtered[0] = filter_rows(candidates[0], quick_filter(candidates[0]));
  } else {
    const int judging_level = candidates[0].rows.size() <= kSmallImageBytes ? level : kEvaluationLevel;
    SmallestSoFar bound(SIZE_MAX);
    std::vector<Attempt> evaluations(candidates.size());
    if (!run_in_parallel(candidates.size(), [&](std::size_t i) {
          quick_filtered[i] = filter_rows(candidates[i], quick_filter(candidates[i]));
          evaluations[i] = deflate_within(candidates[i], quick_filtered[i], judging_level, bound);
        }))
      return std::unexpected(std::string(kOutOfMemory));
    const auto best = smallest(evaluations);
    if (!best) return std::unexpected(std::string("deflate compression failed"));
    winner = *best;
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (i != winner) quick_filtered[i] = {};  // large images: free the losers before the final deflate
  }
  const PngRaster& chosen = candidates[winner];

  // Final deflate: only output smaller than the bound is of any use.
  SmallestSoFar bound(must_beat);
  std::vector<Attempt> finals;
  if (chosen.rows.size() > kSmallImageBytes) {
    auto ranked = best_ranked_trial(chosen, quick_filtered[winner]);
    if (!ranked) return std::unexpected(ranked.error());
    finals.push_back(deflate_within(chosen, *ranked, level, bound));
  } else {
    // Small images: every trial at the final level. Filters that produce the same rows (common
    // on palette images) are deflated once.
    std::vector<std::vector<std::uint8_t>> filtered;
    for (const FilterStrategy filter : kFilterTrials) {
      auto rows = filter == quick_filter(chosen) ? quick_filtered[winner] : filter_rows(chosen, filter);
      if (std::find(filtered.begin(), filtered.end(), rows) == filtered.end()) filtered.push_back(std::move(rows));
    }
    finals.resize(filtered.size());
    if (!run_in_parallel(filtered.size(),
                         [&](std::size_t i) { finals[i] = deflate_within(chosen, filtered[i], level, bound); }))
      return std::unexpected(std::string(kOutOfMemory));
  }
  const auto best = smallest(finals);
  if (!best || finals[*best].file_size >= must_beat) return std::nullopt;
  return assemble_png(chosen, *finals[*best].stream);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> optimize(std::span<const std::uint8_t> png_bytes, int preset) {
  const auto level = preset_level(preset);
  if (!level) return unknown_preset(preset);
  auto input = read_png(png_bytes);
  if (!input) return std::unexpected(input.error());
  auto smaller = optimize_below(std::move(*input), *level, png_bytes.size());
  if (!smaller) return std::unexpected(smaller.error());
  if (!*smaller) return std::vector<std::uint8_t>(png_bytes.begin(), png_bytes.end());
  return std::move(**smaller);
}

std::expected<std::vector<std::uint8_t>, std::string> optimize_raster(PngRaster raster, int preset) {
  const auto level = preset_level(preset);
  if (!level) return unknown_preset(preset);
  auto png = optimize_below(std::move(raster), *level, SIZE_MAX);
  if (!png) return std::unexpected(png.error());
  if (!*png) return std::unexpected(std::string("deflate compression failed"));
  return std::move(**png);
}

}  // namespace quenbly::compressor::png
