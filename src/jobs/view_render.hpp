// What the page's image views draw: any region of a view raster at a scale, so a region at 100 %
// holds exactly the decoded pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "compressor/decoded_image.hpp"
#include "core/json_fields.hpp"
#include "jobs/view_rasters.hpp"

namespace quenbly::jobs {

// A rectangle in the whole image's display pixels.
struct ViewRegion {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static std::expected<ViewRegion, std::string> from_json(const Json& value);
};

// The largest DCT reduction a render at `scale` (0 < scale <= 1) loses nothing to: the largest
// power of two not above 1 / scale.
std::uint32_t reduction_for_scale(double scale);

// The region, clipped to the image, sampled to max(1, round(side x scale)) on each side: box
// averages when shrinking, an exact copy at scale 1 from an unreduced raster. Fails for a scale
// outside (0, 1] or a region outside the image.
std::expected<compressor::DecodedImage, std::string> render_region(const ViewRaster& raster, ViewRegion region,
                                                                   double scale);

}  // namespace quenbly::jobs
