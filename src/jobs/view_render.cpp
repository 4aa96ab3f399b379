/*
 * Renders part of a cached raster at a given scale. Regions and output sizes are in pixels of the
 * whole image, while the raster may be a reduced copy, so the region is trimmed to the image,
 * mapped to raster pixels, cropped and then resampled. Crop and resampling are left out where they
 * would change nothing.
 */
#include "jobs/view_render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "jobs/thumbnails.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;

// Needs x0 < x1 and y0 < y1 within the image. Rows are copied one at a time because source and
// result differ in row length.
DecodedImage crop(const DecodedImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  DecodedImage out = compressor::make_image(x1 - x0, y1 - y0, image.layout, image.sample);
  const std::size_t pixel = image.bytes_per_pixel();
  for (std::uint32_t y = y0; y < y1; ++y)
    std::memcpy(out.pixels.data() + (y - y0) * out.row_bytes(),
                image.pixels.data() + y * image.row_bytes() + x0 * pixel, out.row_bytes());
  return out;
}

// [begin, end) of the raster's pixels covering [from, to) of the whole image's `whole` pixels.
std::pair<std::uint32_t, std::uint32_t> raster_span(std::uint32_t from, std::uint32_t to, std::uint32_t whole,
                                                    std::uint32_t raster) {
  // Begin is rounded down and end up, so partly covered pixels are included: [100, 201) of 1001 on
  // a raster of 501 gives [50, 101).
  const auto begin = static_cast<std::uint32_t>(std::uint64_t(from) * raster / whole);
  const auto end = static_cast<std::uint32_t>((std::uint64_t(to) * raster + whole - 1) / whole);
  // Keeps at least one pixel and stays inside the raster. This needs from < whole, which
  // render_region checks first.
  return {std::min(begin, raster - 1), std::clamp(end, begin + 1, raster)};
}

}  // namespace

std::expected<ViewRegion, std::string> ViewRegion::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "ViewRegion"); !ok) return std::unexpected(ok.error());
  ViewRegion region;
  return FieldReader(value)
      .required("x", region.x)
      .required("y", region.y)
      .required("width", region.width)
      .required("height", region.height)
      .finish(region);
}

std::uint32_t reduction_for_scale(double scale) {
  // Written as a negation so that NaN also gives 1.
  if (!(scale > 0) || scale >= 1) return 1;
  // A scale of 0.3 allows 3.33 source pixels per output pixel, cut to 3 and then to the power of
  // two 2. The cap keeps the cast in range for tiny scales.
  return std::bit_floor(static_cast<std::uint32_t>(std::min(1 / scale, 1024.0)));
}

std::expected<DecodedImage, std::string> render_region(const ViewRaster& raster, ViewRegion region, double scale) {
  if (!(scale > 0 && scale <= 1)) return std::unexpected(std::string("The scale must be above 0 and at most 1"));
  // Only the start must lie inside; a region reaching past the edge is trimmed below. These checks
  // also keep the subtractions from wrapping.
  if (region.width == 0 || region.height == 0 || region.x >= raster.width || region.y >= raster.height)
    return std::unexpected(std::string("The region lies outside the image"));
  // Comparing with the room left avoids x + width, which could overflow: x 900 and width 500 in an
  // image 1000 wide give 100.
  const std::uint32_t width = std::min(region.width, raster.width - region.x);
  const std::uint32_t height = std::min(region.height, raster.height - region.y);
  const ThumbnailSize size{static_cast<std::uint32_t>(std::max(1L, std::lround(width * scale))),
                           static_cast<std::uint32_t>(std::max(1L, std::lround(height * scale)))};

  const DecodedImage& pixels = raster.pixels;
  const auto [x0, x1] = raster_span(region.x, region.x + width, raster.width, pixels.width);
  const auto [y0, y1] = raster_span(region.y, region.y + height, raster.height, pixels.height);
  const bool whole = x0 == 0 && y0 == 0 && x1 == pixels.width && y1 == pixels.height;
  if (whole && size.width == pixels.width && size.height == pixels.height) return pixels;
  // The full raster is sampled directly, which spares the copy that crop would make.
  if (whole) return sample_thumbnail(pixels, size);
  DecodedImage part = crop(pixels, x0, y0, x1, y1);
  if (part.width == size.width && part.height == size.height) return part;
  return sample_thumbnail(part, size);
}

}  // namespace quenbly::jobs
