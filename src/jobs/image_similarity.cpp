#include "jobs/image_similarity.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;

constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
constexpr std::uint32_t kBlock = 4;  // windows are 2 x 2 blocks, so they overlap by half

// BT.601 luma of one row, in 8-bit integer weights that sum to 256.
void luma_row(const DecodedImage& image, std::uint32_t y, std::vector<std::uint32_t>& out) {
  const std::uint8_t* pixel = image.pixels.data() + std::size_t(y) * image.row_bytes();
  const std::size_t step = image.channels();
  for (std::uint32_t x = 0; x < image.width; ++x, pixel += step) {
    std::uint32_t r = pixel[0], g = pixel[1], b = pixel[2];
    if (step == 4) {
      const std::uint32_t a = pixel[3];
      r = (r * a + 128 * (255 - a) + 127) / 255;
      g = (g * a + 128 * (255 - a) + 127) / 255;
      b = (b * a + 128 * (255 - a) + 127) / 255;
    }
    out[x] = (77 * r + 150 * g + 29 * b + 128) >> 8;
  }
}

// Sums over a set of pixel pairs (a, b): enough for the means, variances and covariance.
struct Moments {
  std::uint64_t a = 0, b = 0, squares = 0, products = 0;
  void add(std::uint32_t x, std::uint32_t y) {
    a += x;
    b += y;
    squares += x * x + y * y;
    products += x * y;
  }
  Moments& operator+=(const Moments& other) {
    a += other.a;
    b += other.b;
    squares += other.squares;
    products += other.products;
    return *this;
  }
  double ssim(double count) const {
    // The sums of one window stay far below 2^53, so they are exact as doubles.
    const double mean_a = static_cast<double>(a) / count, mean_b = static_cast<double>(b) / count;
    const double variances = static_cast<double>(squares) / count - mean_a * mean_a - mean_b * mean_b;
    const double covariance = static_cast<double>(products) / count - mean_a * mean_b;
    return (2 * mean_a * mean_b + kC1) * (2 * covariance + kC2) /
           ((mean_a * mean_a + mean_b * mean_b + kC1) * (variances + kC2));
  }
};

}  // namespace

std::expected<double, std::string> structural_similarity(const DecodedImage& a, const DecodedImage& b) {
  if (a.width != b.width || a.height != b.height)
    return std::unexpected(std::string("The images to compare differ in size"));
  if (!compressor::is_rgb_or_rgba8(a) || !compressor::is_rgb_or_rgba8(b) || a.width == 0 || a.height == 0)
    return std::unexpected(std::string("The images to compare must be 8-bit RGB or RGBA"));

  std::vector<std::uint32_t> row_a(a.width), row_b(b.width);
  if (a.width < 2 * kBlock || a.height < 2 * kBlock) {
    Moments all;
    for (std::uint32_t y = 0; y < a.height; ++y) {
      luma_row(a, y, row_a);
      luma_row(b, y, row_b);
      for (std::uint32_t x = 0; x < a.width; ++x) all.add(row_a[x], row_b[x]);
    }
    return all.ssim(double(a.width) * a.height);
  }

  // One row of 4 x 4 block moments at a time; each window adds two blocks of this row and two of
  // the one before. Pixels past the last whole block are left out.
  const std::uint32_t columns = a.width / kBlock, rows = a.height / kBlock;
  std::vector<Moments> previous(columns), current(columns);
  double total = 0;
  std::uint64_t windows = 0;
  for (std::uint32_t block_row = 0; block_row < rows; ++block_row) {
    std::fill(current.begin(), current.end(), Moments{});
    for (std::uint32_t y = block_row * kBlock; y < (block_row + 1) * kBlock; ++y) {
      luma_row(a, y, row_a);
      luma_row(b, y, row_b);
      for (std::uint32_t x = 0; x < columns * kBlock; ++x) current[x / kBlock].add(row_a[x], row_b[x]);
    }
    if (block_row > 0) {
      for (std::uint32_t column = 0; column + 1 < columns; ++column) {
        Moments window = previous[column];
        window += previous[column + 1];
        window += current[column];
        window += current[column + 1];
        total += window.ssim(4.0 * kBlock * kBlock);
        ++windows;
      }
    }
    std::swap(previous, current);
  }
  return total / double(windows);
}

}  // namespace quenbly::jobs
