#include "jobs/size_limit.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "compressor/format_registry.hpp"
#include "compressor/formats.hpp"
#include "compressor/resize/resize.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;
using Bytes = std::vector<std::uint8_t>;

// The small copy has about this many pixels: enough detail for the curve's shape, and each of
// its encodes costs a few percent of a full one on a photo.
constexpr double kModelPixels = 160'000;
// Averaging more than this many pixels per side loses the texture that sets the curve.
constexpr unsigned kMaxModelFactor = 8;
// Each shrink step aims a little under the limit, since the size does not follow the area exactly.
constexpr double kShrinkAim = 0.95;

bool is_lossy(std::string_view format) {
  return format == "jpg" || format == "jpeg" || format == "webp" || format == "avif";
}

// Every k x k block of an 8-bit image averaged into one pixel (the edge remainder is dropped).
DecodedImage block_average(const DecodedImage& image, unsigned k) {
  const std::uint32_t width = image.width / k, height = image.height / k;
  DecodedImage out = compressor::make_image(width, height, image.layout);
  const std::size_t channels = image.channels();
  std::vector<std::uint32_t> sums(std::size_t(width) * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (unsigned dy = 0; dy < k; ++dy) {
      const std::uint8_t* row = image.pixels.data() + (std::size_t(y) * k + dy) * image.row_bytes();
      for (std::uint32_t x = 0; x < width; ++x)
        for (unsigned dx = 0; dx < k; ++dx)
          for (std::size_t c = 0; c < channels; ++c)
            sums[x * channels + c] += row[(std::size_t(x) * k + dx) * channels + c];
    }
    std::uint8_t* out_row = out.pixels.data() + std::size_t(y) * out.row_bytes();
    const std::uint32_t area = k * k;
    for (std::size_t i = 0; i < sums.size(); ++i) out_row[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
  }
  return out;
}

// The averaging factor of the model copy; 1 when the image is too small for one to pay.
unsigned model_factor(const DecodedImage& image) {
  const double pixels = double(image.width) * image.height;
  const auto factor = static_cast<unsigned>(std::sqrt(pixels / kModelPixels));
  return std::min(factor, kMaxModelFactor);
}

struct SearchResult {
  Bytes bytes;
  std::uint8_t quality = 0;
  bool fits = false;
  unsigned full_encodes = 0;
};

// One image at one size: ladder index 0 is the top quality. Full encodes are remembered by index;
// the best fitting and the smallest output are kept.
class QualitySearch {
 public:
  QualitySearch(const DecodedImage& image, std::string_view input_format, const CompressSettings& settings,
                bool resized, std::vector<std::uint8_t> ladder)
      : image_(image),
        input_format_(input_format),
        settings_(settings),
        resized_(resized),
        ladder_(std::move(ladder)),
        limit_(*settings.max_size) {
    const std::string_view format = compressor::effective_format(input_format, settings.output_format);
    if (const unsigned k = model_factor(image); is_lossy(format) && k >= 2) model_ = block_average(image, k);
  }

  std::expected<SearchResult, std::string> run() {
    auto top = full(0);
    if (!top) return std::unexpected(top.error());
    const std::size_t last_index = ladder_.size() - 1;
    std::size_t over = 0;            // best quality known to be too big
    std::optional<std::size_t> fit;  // best quality known to fit
    if (*top <= limit_) fit = 0;
    while (!fit || *fit > over + 1) {
      const std::size_t first = over + 1, last = fit ? *fit - 1 : last_index;
      if (first > last || encodes_ == kMaxEncodesPerSize) break;
      // The last encode allowed goes to the lowest quality while nothing fits yet.
      const bool final_try = !fit && encodes_ + 1 == kMaxEncodesPerSize;
      auto index = final_try ? std::expected<std::size_t, std::string>(last) : predict(first, last);
      if (!index) return std::unexpected(index.error());
      auto size = full(*index);
      if (!size) return std::unexpected(size.error());
      if (*size > limit_) {
        over = *index;
        if (*index == last_index) break;
        continue;
      }
      fit = *index;
      // Done when the quality above is predicted not to fit: a confirming encode rarely pays.
      if (model_ && *fit > first) {
        auto above = estimate(*fit - 1);
        if (!above) return std::unexpected(above.error());
        if (*above > double(limit_)) break;
      }
    }
    SearchResult result;
    result.full_encodes = encodes_;
    result.fits = fit.has_value();
    const std::size_t chosen = fit ? *fit : smallest_index_;
    result.quality = ladder_[chosen];
    result.bytes = std::move(fit ? best_fit_ : smallest_);
    return result;
  }

 private:
  CompressSettings at_quality(std::size_t index) const {
    CompressSettings settings = settings_;
    settings.quality = ladder_[index];
    return settings;
  }

  std::expected<std::uint64_t, std::string> full(std::size_t index) {
    auto bytes = compressor::compress_with_context(image_, input_format_, at_quality(index), resized_);
    if (!bytes) return std::unexpected(bytes.error());
    ++encodes_;
    const std::uint64_t size = bytes->size();
    full_sizes_[index] = size;
    if (size <= limit_ && (best_fit_index_ > index || best_fit_.empty())) {
      best_fit_index_ = index;
      best_fit_ = *bytes;
    }
    if (smallest_.empty() || size < smallest_.size()) {
      smallest_index_ = index;
      smallest_ = std::move(*bytes);
    }
    return size;
  }

  std::expected<double, std::string> model_size(std::size_t index) {
    if (auto known = model_sizes_.find(index); known != model_sizes_.end()) return known->second;
    auto bytes = compressor::compress_with_context(*model_, input_format_, at_quality(index), true);
    if (!bytes) return std::unexpected(bytes.error());
    return model_sizes_[index] = double(std::max<std::size_t>(bytes->size(), 1));
  }

  // Full size over the model's at `index`, interpolated between the full encodes around it.
  std::expected<double, std::string> ratio(std::size_t index) {
    std::optional<std::pair<std::size_t, double>> below, above;
    for (const auto& [known, size] : full_sizes_) {
      auto small = model_size(known);
      if (!small) return std::unexpected(small.error());
      const double r = double(size) / *small;
      if (known <= index) below = {known, r};
      if (known >= index && !above) above = {known, r};
    }
    if (!below) return above->second;
    if (!above || above->first == below->first) return below->second;
    const double t = double(index - below->first) / double(above->first - below->first);
    return below->second + t * (above->second - below->second);
  }

  // The predicted full size at `index`: exact when it was encoded.
  std::expected<double, std::string> estimate(std::size_t index) {
    if (auto known = full_sizes_.find(index); known != full_sizes_.end()) return double(known->second);
    auto small = model_size(index);
    if (!small) return small;
    auto r = ratio(index);
    if (!r) return r;
    return *small * *r;
  }

  // The best index in [first, last] predicted to fit (`last` when none is). Without a model: the
  // lowest quality first (an image that cannot fit costs two encodes), then halving the range.
  std::expected<std::size_t, std::string> predict(std::size_t first, std::size_t last) {
    if (!model_) return full_sizes_.contains(ladder_.size() - 1) ? first + (last - first) / 2 : last;
    std::size_t low = first, high = last;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      auto size = estimate(middle);
      if (!size) return std::unexpected(size.error());
      if (*size <= double(limit_))
        high = middle;
      else
        low = middle + 1;
    }
    return low;
  }

  const DecodedImage& image_;
  std::string_view input_format_;
  const CompressSettings& settings_;
  bool resized_;
  std::vector<std::uint8_t> ladder_;
  std::uint64_t limit_;
  std::optional<DecodedImage> model_;
  std::map<std::size_t, std::uint64_t> full_sizes_;
  std::map<std::size_t, double> model_sizes_;
  unsigned encodes_ = 0;
  Bytes best_fit_, smallest_;
  std::size_t best_fit_index_ = 0, smallest_index_ = 0;
};

std::expected<SearchResult, std::string> search(const DecodedImage& image, std::string_view input_format,
                                                const CompressSettings& settings, bool resized) {
  const std::string_view format = compressor::effective_format(input_format, settings.output_format);
  return QualitySearch(image, input_format, settings, resized,
                       quality_ladder(format, settings.quality, settings.min_quality, resized))
      .run();
}

}  // namespace

std::vector<std::uint8_t> quality_ladder(std::string_view format, std::uint8_t top, std::uint8_t lowest, bool resized) {
  top = std::clamp<std::uint8_t>(top, 1, 100);
  lowest = std::clamp<std::uint8_t>(lowest, 1, top);
  std::vector<std::uint8_t> ladder{top};
  if (format == "tiff" || format == "tif" || format == "bmp") return ladder;
  int next = top - 1;
  if (format == "webp" && top >= 95) next = 94;
  if (format == "png" && !resized && top >= 70) next = 69;
  for (int quality = next; quality >= lowest; --quality) ladder.push_back(static_cast<std::uint8_t>(quality));
  return ladder;
}

std::expected<LimitedEncoding, std::string> encode_within_limit(const DecodedImage& source,
                                                                std::string_view input_format,
                                                                const CompressSettings& settings, bool resized) {
  const std::string_view format = compressor::effective_format(input_format, settings.output_format);
  // The lossy encoders convert to 8 bits on every call; convert once for the many calls here.
  std::optional<DecodedImage> converted;
  if (is_lossy(format) && !compressor::is_rgb_or_rgba8(source)) converted = compressor::to_rgba8(source);
  const DecodedImage& image = converted ? *converted : source;

  auto found = search(image, input_format, settings, resized);
  if (!found) return std::unexpected(found.error());
  LimitedEncoding result{std::move(found->bytes), found->quality, image.width, image.height, false, found->fits,
                         found->full_encodes};
  if (format == "tiff" || format == "tif" || format == "bmp") result.quality.reset();
  if (result.fits || !settings.allow_smaller_dimensions) return result;

  // Each step shrinks the original by the area the smallest output says is still too much.
  double scale = 1;
  for (unsigned step = 0; step < kMaxShrinkSteps; ++step) {
    const double needed = double(*settings.max_size) / double(std::max<std::size_t>(result.bytes.size(), 1));
    scale *= std::clamp(std::sqrt(needed) * kShrinkAim, 0.5, 0.95);
    const ResizeStep shrink{"scale", scale};
    if (!compressor::resize_target(image.width, image.height, shrink)) break;
    const DecodedImage smaller = compressor::apply_resize_step(DecodedImage(image), shrink);
    auto attempt = search(smaller, input_format, settings, true);
    if (!attempt) return std::unexpected(attempt.error());
    result.full_encodes += attempt->full_encodes;
    result.bytes = std::move(attempt->bytes);
    if (result.quality) result.quality = attempt->quality;
    result.width = smaller.width;
    result.height = smaller.height;
    result.shrunk = true;
    result.fits = attempt->fits;
    if (result.fits) break;
  }
  return result;
}

}  // namespace quenbly::jobs
