// Decoded images kept for viewing: 8-bit RGB or RGBA rasters in display orientation, decoded by
// the same decoders as compression, shared by every render of a view and bounded in memory by a
// byte budget (the least recently used raster leaves first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "compressor/decoded_image.hpp"

namespace quenbly::jobs {

struct ViewRaster {
  compressor::DecodedImage pixels;  // 8-bit RGB, or RGBA when the image has alpha
  std::uint32_t width = 0;          // the whole image's display size; `pixels` may be smaller
  std::uint32_t height = 0;
  std::uint32_t reduction = 1;  // 1, or the JPEG's DCT reduction: pixels are about width / reduction wide
};

using SharedViewRaster = std::shared_ptr<const ViewRaster>;

// Holds what a photo and its output need at full size (two 24 MP RGB rasters are 144 MB) with
// room for the reduced decodes of the next ones.
inline constexpr std::size_t kViewRasterBudgetBytes = std::size_t{256} << 20;

class ViewRasterCache {
 public:
  explicit ViewRasterCache(std::size_t budget_bytes = kViewRasterBudgetBytes) : budget_bytes_(budget_bytes) {}

  // The image with at most `max_reduction` (1, 2, 4 or 8) source pixels per raster pixel along
  // each side: a cached raster that qualifies, or a new decode (JPEG reduced by DCT scaling as far
  // as allowed, other formats whole). Concurrent calls for the same decode share it. A file is
  // known by its path, size and modification time, so a rewritten output is decoded afresh.
  // Fails with the file system's or the decoder's text; failures are not kept.
  std::expected<SharedViewRaster, std::string> acquire(const std::filesystem::path& path,
                                                       std::uint32_t max_reduction = 1);

  // Bytes of pixels held by finished decodes.
  std::size_t held_bytes() const;

 private:
  using Decode = std::shared_future<std::expected<SharedViewRaster, std::string>>;
  struct Entry {
    std::string file;  // path, size and modification time
    std::uint32_t reduction;
    Decode decode;
    bool finished = false;  // unfinished entries are never evicted: someone waits for them
    std::size_t bytes = 0;
  };

  void keep_within_budget(const Entry* just_added);

  const std::size_t budget_bytes_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace quenbly::jobs
