#include "app/compare_commands.hpp"

#include "compressor/formats.hpp"
#include "compressor/resize/lanczos.hpp"
#include "jobs/image_similarity.hpp"
#include "jobs/worker_pool.hpp"

namespace quenbly::app {

CommandReply render_image(AppContext& context, const std::string& path, double scale,
                          const std::optional<jobs::ViewRegion>& region) {
  auto raster = context.view_rasters.acquire(path, jobs::reduction_for_scale(scale));
  if (!raster) return std::unexpected(raster.error());
  const jobs::ViewRaster& image = **raster;
  auto rendered = jobs::render_region(image, region.value_or(jobs::ViewRegion{0, 0, image.width, image.height}), scale);
  if (!rendered) return std::unexpected(rendered.error());
  const KeptPicture kept = context.rendered_pictures.keep(std::move(*rendered));
  OrderedJson picture;
  picture["width"] = kept.width;
  picture["height"] = kept.height;
  picture["channels"] = kept.channels;
  picture["address"] = kept.address;
  OrderedJson reply;
  reply["width"] = image.width;
  reply["height"] = image.height;
  reply["format"] = compressor::detect_format(path).value_or("");
  reply["picture"] = std::move(picture);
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
  return reply;
}

}  // namespace quenbly::app
