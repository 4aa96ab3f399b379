#include "app/compare_commands.hpp"

#include <algorithm>

#include "app/background_work.hpp"
#include "compressor/decode/image_header.hpp"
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
  reply["format"] = compressor::read_image_format(path).value_or("");
  reply["picture"] = std::move(picture);
  return reply;
}

CommandReply prepare_view(AppContext& context, const std::vector<std::string>& paths, std::uint32_t width,
                          std::uint32_t height, bool ahead) {
  const std::uint64_t wish = ahead ? ++context.view_wishes : 0;
  jobs::parallel_map(ahead ? background_pool() : jobs::process_worker_pool(), paths,
                     [&](const std::string& path, std::size_t) {
                       if (ahead && context.view_wishes.load() != wish) return false;  // the user has moved on
                       auto size = compressor::read_image_dimensions(path);
                       if (!size || size->width == 0 || size->height == 0) return false;
                       const double fit = std::min({1.0, double(width) / size->width, double(height) / size->height});
                       return context.view_rasters.acquire(path, jobs::reduction_for_scale(fit)).has_value();
                     });
  return OrderedJson(nullptr);
}

CommandReply compare_images(AppContext& context, const std::string& original, const std::string& output) {
  // Both decodes at once: they are the slow part, and the view's 100 % tiles need them anyway. The
  // page asks once its first frame is up; at low priority, the next image it opens comes first.
  const std::vector<std::string> paths{original, output};
  auto rasters = jobs::parallel_map(background_pool(), paths, [&](const std::string& path, std::size_t) {
    return context.view_rasters.acquire(path);
  });
  for (const auto& raster : rasters)
    if (!raster) return std::unexpected(raster.error());
  const compressor::DecodedImage& after = (*rasters[1])->pixels;
  const compressor::DecodedImage& before = (*rasters[0])->pixels;
  // The score at low priority too: on this task thread it ran at normal priority, and a view opened
  // meanwhile decoded about a third slower beside it.
  auto ssim = run_in_background([&] {
    return before.width == after.width && before.height == after.height
               ? jobs::structural_similarity(before, after)
               : jobs::structural_similarity(compressor::lanczos_resize(before, after.width, after.height), after);
  });
  if (!ssim) return std::unexpected(ssim.error());
  OrderedJson reply;
  reply["ssim"] = *ssim;
  return reply;
}

}  // namespace quenbly::app
