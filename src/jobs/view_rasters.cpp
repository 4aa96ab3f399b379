#include "jobs/view_rasters.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;

std::expected<DecodedImage, std::string> decode_reduced(const std::filesystem::path& path, std::uint32_t reduction) {
  if (reduction == 1) return compressor::decode_image(path);
  auto size = compressor::read_image_dimensions(path);
  if (!size) return std::unexpected(size.error());
  // The shorter side after the reduction: the preview decode reduces as far as it keeps both sides
  // at least this long, which is exactly `reduction`.
  const std::uint32_t min_side = (std::min(size->width, size->height) + reduction - 1) / reduction;
  auto decoded = compressor::decode_image_for_preview(path, min_side);
  if (!decoded) return std::unexpected(decoded.error());
  return std::move(decoded->image);
}

DecodedImage as_rgb_or_rgba8(DecodedImage image) {
  if (compressor::is_rgb_or_rgba8(image)) return image;
  return image.has_alpha() ? compressor::to_rgba8(image) : compressor::to_rgb8(image);
}

std::expected<SharedViewRaster, std::string> decode_for_view(const std::filesystem::path& path,
                                                             std::uint32_t reduction) {
  try {
    auto image = decode_reduced(path, reduction);
    if (!image) return std::unexpected(image.error());
    auto raster = std::make_shared<ViewRaster>();
    raster->pixels = as_rgb_or_rgba8(std::move(*image));
    // A reduced JPEG is ceil(side / reduction) long; the whole image's size follows from it only
    // approximately, so take it from the header when reduced.
    raster->width = raster->pixels.width;
    raster->height = raster->pixels.height;
    raster->reduction = reduction;
    if (reduction > 1) {
      auto size = compressor::read_image_dimensions(path);
      if (!size) return std::unexpected(size.error());
      raster->width = size->width;
      raster->height = size->height;
    }
    return raster;
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Not enough memory to decode the image"));
  }
}

// The strongest reduction the file's decoder offers within `max_reduction`.
std::uint32_t reduction_for(const std::filesystem::path& path, std::uint32_t max_reduction) {
  if (compressor::read_image_format(path).value_or("") != "jpg") return 1;
  return std::bit_floor(std::clamp<std::uint32_t>(max_reduction, 1, 8));
}

// What identifies one version of a file; empty when it cannot be read.
std::string file_identity(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return {};
  return path.string() + '\0' + std::to_string(size) + '\0' + std::to_string(modified.time_since_epoch().count());
}

}  // namespace

std::expected<SharedViewRaster, std::string> ViewRasterCache::acquire(const std::filesystem::path& path,
                                                                      std::uint32_t max_reduction) {
  const std::string file = file_identity(path);
  const std::uint32_t reduction = reduction_for(path, max_reduction);
  // A file that cannot be examined is not kept: the decode says why it cannot be read.
  if (file.empty()) return decode_for_view(path, reduction);

  std::promise<std::expected<SharedViewRaster, std::string>> promise;
  std::optional<Decode> shared;
  {
    std::lock_guard lock(mutex_);
    // The most reduced raster that serves is as good as any and cheaper to render from; a
    // finished one is better than one still decoding.
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->file != file || it->reduction > max_reduction) continue;
      if (best == entries_.end() || (it->finished && !best->finished) ||
          (it->finished == best->finished && it->reduction > best->reduction))
        best = it;
    }
    if (best != entries_.end()) {
      entries_.splice(entries_.begin(), entries_, best);
      shared = best->decode;
    } else {
      entries_.push_front(Entry{file, reduction, promise.get_future().share()});
    }
  }
  if (shared) return shared->get();

  auto result = decode_for_view(path, reduction);
  promise.set_value(result);
  std::lock_guard lock(mutex_);
  auto mine = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.file == file && e.reduction == reduction; });
  if (!result) {
    entries_.erase(mine);
  } else {
    mine->finished = true;
    mine->bytes = (*result)->pixels.pixels.size();
    keep_within_budget(&*mine);
  }
  return result;
}

void ViewRasterCache::keep_within_budget(const Entry* just_added) {
  std::size_t held = 0;
  for (const Entry& entry : entries_) held += entry.bytes;
  for (auto it = entries_.end(); it != entries_.begin() && held > budget_bytes_;) {
    --it;
    if (!it->finished || &*it == just_added) continue;
    held -= it->bytes;
    it = entries_.erase(it);
  }
}

std::size_t ViewRasterCache::held_bytes() const {
  std::lock_guard lock(mutex_);
  std::size_t held = 0;
  for (const Entry& entry : entries_) held += entry.bytes;
  return held;
}

}  // namespace quenbly::jobs
