#include "app/compare_commands.hpp"

#include "compressor/formats.hpp"
#include "compressor/lanczos.hpp"
#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "jobs/image_similarity.hpp"
#include "jobs/worker_pool.hpp"

namespace quenbly::app {
namespace {

// Whether two files hold the same bytes; false when either cannot be read.
bool same_bytes(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  if (std::filesystem::equivalent(a, b, error_a)) return true;
  if (std::filesystem::file_size(a, error_a) != std::filesystem::file_size(b, error_b) || error_a || error_b)
    return false;
  auto bytes_a = read_file_bytes(a);
  auto bytes_b = read_file_bytes(b);
  return bytes_a && bytes_b && *bytes_a == *bytes_b;
}

}  // namespace

CommandReply render_image(AppContext& context, const std::string& path, double scale,
                          const std::optional<jobs::ViewRegion>& region) {
  auto raster = context.view_rasters.acquire(path, jobs::reduction_for_scale(scale));
  if (!raster) return std::unexpected(raster.error());
  const jobs::ViewRaster& image = **raster;
  auto rendered = jobs::render_region(image, region.value_or(jobs::ViewRegion{0, 0, image.width, image.height}), scale);
  if (!rendered) return std::unexpected(rendered.error());
  auto png = jobs::encode_view_png(*rendered);
  if (!png) return std::unexpected(png.error());
  OrderedJson reply;
  reply["width"] = image.width;
  reply["height"] = image.height;
  reply["format"] = compressor::detect_format(path).value_or("");
  reply["image"] = "data:image/png;base64," + base64_encode(*png);
  return reply;
}

CommandReply compare_images(AppContext& context, const std::string& original, const std::string& output) {
  // Both decodes at once: they are the slow part, and the view's 100 % tiles need them anyway.
  const std::vector<std::string> paths{original, output};
  auto rasters = jobs::parallel_map(jobs::process_worker_pool(), paths, [&](const std::string& path, std::size_t) {
    return context.view_rasters.acquire(path);
  });
  for (const auto& raster : rasters)
    if (!raster) return std::unexpected(raster.error());
  const compressor::DecodedImage& after = (*rasters[1])->pixels;
  const compressor::DecodedImage& before = (*rasters[0])->pixels;
  auto ssim = before.width == after.width && before.height == after.height
                  ? jobs::structural_similarity(before, after)
                  : jobs::structural_similarity(compressor::lanczos_resize(before, after.width, after.height), after);
  if (!ssim) return std::unexpected(ssim.error());
  OrderedJson reply;
  reply["ssim"] = *ssim;
  reply["identical"] = same_bytes(original, output);
  return reply;
}

}  // namespace quenbly::app
