/*
 * Turns raw rows into filtered ones and back. Both directions walk the image top to bottom, with
 * rows n bytes apart on the raw side and n + 1 on the filtered side, where the type byte comes
 * first. Filtering predicts from the raw input, while unfiltering predicts from bytes it has just
 * restored. The adaptive strategies run all five filters on a row, score each result and copy the
 * lowest; the fixed ones write straight to the output.
 */
#include "compressor/png_optimizer/filters.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quenbly::compressor::png {
namespace {

constexpr int kFilterTypeCount = 5;

// Picks the neighbour nearest to left + up - up_left, ties going to left, then up; filtering and
// unfiltering must agree on that order. For 10, 20 and 12 the estimate is 18, the distances are 8,
// 2 and 6, and up (20) wins.
std::uint8_t paeth_predictor(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left), to_up = std::abs(estimate - up),
            to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  if (to_up <= to_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

// Filter `type` (0 to 4) of `row` against `prior` (the unfiltered row above, zeros for the first).
void apply_filter(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t d,
                  std::uint8_t* out) {
  // The first pixel has no left neighbour, so those bytes are predicted as if it were zero.
  const std::size_t head = d < n ? d : n;
  switch (type) {
    case 0:
      std::memcpy(out, row, n);
      return;
    case 1:
      std::memcpy(out, row, head);
      for (std::size_t i = d; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - d]);
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
      // The sum is taken in int, so 200 and 250 average to 225 without wrapping.
      for (std::size_t i = d; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - d] + prior[i]) >> 1));
      return;
    default:
      // With left and up_left both zero the Paeth predictor always returns up, so it need not be
      // called.
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      for (std::size_t i = d; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - paeth_predictor(row[i - d], prior[i], prior[i - d]));
      return;
  }
}

std::uint64_t sum_of_absolute_values(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  // Bytes count by their distance from zero as signed values: 255 scores 1, 128 scores 128.
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

// Counts distinct adjacent byte pairs; a generation stamp per pair avoids clearing 64 Ki entries
// for every row and filter.
class BigramCounter {
 public:
  std::uint64_t count(const std::uint8_t* bytes, std::size_t n) {
    // Zero marks a pair never seen. When the stamp wraps, the table is cleared, as stale marks
    // could match a reused stamp.
    if (++stamp_ == 0) {
      seen_.fill(0);
      stamp_ = 1;
    }
    std::uint64_t distinct = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      std::uint32_t& mark = seen_[std::size_t(bytes[i]) << 8 | bytes[i + 1]];
      if (mark != stamp_) {
        mark = stamp_;
        ++distinct;
      }
    }
    return distinct;
  }

 private:
  std::array<std::uint32_t, 65536> seen_{};
  std::uint32_t stamp_ = 0;
};

}  // namespace

std::vector<std::uint8_t> filter_rows(const PngRaster& raster, FilterStrategy strategy) {
  const std::size_t n = raster.row_bytes(), d = raster.filter_distance();
  std::vector<std::uint8_t> out(raster.height * (n + 1));
  const std::vector<std::uint8_t> zero_row(n, 0);
  const bool adaptive = strategy == FilterStrategy::MinSum || strategy == FilterStrategy::Bigrams;
  std::vector<std::uint8_t> trial;
  std::unique_ptr<BigramCounter> bigrams;
  if (adaptive) trial.resize(kFilterTypeCount * n);
  if (strategy == FilterStrategy::Bigrams) bigrams = std::make_unique<BigramCounter>();

  for (std::size_t y = 0; y < raster.height; ++y) {
    const std::uint8_t* row = raster.rows.data() + y * n;
    const std::uint8_t* prior = y == 0 ? zero_row.data() : row - n;
    std::uint8_t* dst = out.data() + y * (n + 1);
    if (!adaptive) {
      // The first five enumerators follow the order of PNG's filter types, so the value is the
      // type byte.
      const int type = static_cast<int>(strategy);
      dst[0] = static_cast<std::uint8_t>(type);
      apply_filter(type, row, prior, n, d, dst + 1);
      continue;
    }
    int best_type = 0;
    std::uint64_t best_score = UINT64_MAX;
    for (int type = 0; type < kFilterTypeCount; ++type) {
      std::uint8_t* candidate = trial.data() + type * n;
      apply_filter(type, row, prior, n, d, candidate);
      const std::uint64_t score = bigrams ? bigrams->count(candidate, n) : sum_of_absolute_values(candidate, n);
      // Strictly less, so a tie keeps the lower filter type.
      if (score < best_score) {
        best_score = score;
        best_type = type;
      }
    }
    dst[0] = static_cast<std::uint8_t>(best_type);
    std::memcpy(dst + 1, trial.data() + best_type * n, n);
  }
  return out;
}

// The caller must pass at least height * (row_bytes + 1) bytes, as the length is not checked here.
std::expected<std::vector<std::uint8_t>, std::string> unfilter_rows(std::span<const std::uint8_t> filtered,
                                                                    std::size_t row_bytes, std::size_t height,
                                                                    std::size_t distance) {
  const std::size_t n = row_bytes, d = distance;
  std::vector<std::uint8_t> out(n * height);
  const std::vector<std::uint8_t> zero_row(n, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t type = filtered[y * (n + 1)];
    const std::uint8_t* in = filtered.data() + y * (n + 1) + 1;
    std::uint8_t* row = out.data() + y * n;
    const std::uint8_t* prior = y == 0 ? zero_row.data() : row - n;
    const std::size_t head = d < n ? d : n;
    switch (type) {
      case 0:
        std::memcpy(row, in, n);
        break;
      case 1:
        std::memcpy(row, in, head);
        // Reads bytes this loop has already restored, so i must ascend. The sum wraps modulo 256:
        // 11 on top of 250 gives 5, undoing 5 - 250.
        for (std::size_t i = d; i < n; ++i) row[i] = static_cast<std::uint8_t>(in[i] + row[i - d]);
        break;
      case 2:
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
        break;
      case 3:
        for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(in[i] + (prior[i] >> 1));
        for (std::size_t i = d; i < n; ++i) row[i] = static_cast<std::uint8_t>(in[i] + ((row[i - d] + prior[i]) >> 1));
        break;
      case 4:
        for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
        for (std::size_t i = d; i < n; ++i)
          row[i] = static_cast<std::uint8_t>(in[i] + paeth_predictor(row[i - d], prior[i], prior[i - d]));
        break;
      default:
        return std::unexpected("invalid row filter type " + std::to_string(type));
    }
  }
  return out;
}

}  // namespace quenbly::compressor::png
