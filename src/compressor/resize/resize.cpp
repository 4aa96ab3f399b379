#include "compressor/resize/resize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compressor/decode/orientation.hpp"
#include "compressor/resize/lanczos.hpp"

namespace quenbly::compressor {
namespace {

// Nearest integer, halves away from zero, limited to the unsigned 32-bit range.
std::uint32_t round_size(double x) {
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  x = std::round(x);
  if (!(x > 0)) return 0;
  return x >= kMax ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(x);
}

std::uint32_t at_least_one(double x) { return std::max<std::uint32_t>(1, round_size(x)); }

}  // namespace

std::optional<ImageSize> resize_target(std::uint32_t width, std::uint32_t height, const ResizeStep& step) {
  if (width == 0 || height == 0) return std::nullopt;
  const double value = step.value;
  if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
  const double w = width, h = height;

  // The box the step asks for; the image is then fitted into it with its aspect ratio kept.
  double bw = 0, bh = 0;
  if (step.mode == "width") {
    const std::uint32_t t = round_size(value);
    if (t >= width) return std::nullopt;
    bw = std::max<std::uint32_t>(1, t);
    bh = at_least_one(t / w * h);
  } else if (step.mode == "height") {
    const std::uint32_t t = round_size(value);
    if (t >= height) return std::nullopt;
    bw = at_least_one(t / h * w);
    bh = std::max<std::uint32_t>(1, t);
  } else if (step.mode == "scale") {
    if (value >= 1) return std::nullopt;
    bw = at_least_one(value * w);
    bh = at_least_one(value * h);
    if (!(bw < w && bh < h)) return std::nullopt;
  } else {  // "long-edge", and any mode the step does not know
    const std::uint32_t t = round_size(value);
    const std::uint32_t longest = std::max(width, height);
    if (t >= longest) return std::nullopt;
    const double r = t / double(longest);
    bw = at_least_one(r * w);
    bh = at_least_one(r * h);
  }
  if (!(bw < w || bh < h)) return std::nullopt;

  const double factor = std::min(bw / w, bh / h);
  return ImageSize{at_least_one(w * factor), at_least_one(h * factor)};
}

DecodedImage apply_resize_step(DecodedImage image, const ResizeStep& step) {
  const std::uint32_t width = image.width, height = image.height;
  return apply_resize_step(ReducedDecode{std::move(image), width, height, 1}, step);
}

DecodedImage apply_resize_step(ReducedDecode decoded, const ResizeStep& step) {
  const auto target = resize_target(decoded.width, decoded.height, step);
  // Whole and upright: the decode reduces and leaves unturned only what the step shrinks.
  if (!target) return std::move(decoded.image);
  // Resampled in the stored orientation, so that only the result is turned.
  const int orientation = decoded.orientation;
  ImageSize size = *target;
  double source_width = decoded.width, source_height = decoded.height;
  if (orientation_swaps_axes(decoded.orientation)) {
    std::swap(size.width, size.height);
    std::swap(source_width, source_height);
  }
  const double reduction = decoded.reduction;
  DecodedImage resized = lanczos_resize(decoded.pixels(), decoded.image, size.width, size.height,
                                        source_width / reduction, source_height / reduction);
  decoded = {};  // the large raster goes before the turn makes its second, small one
  return orient_for_display(std::move(resized), orientation);
}

}  // namespace quenbly::compressor
