// The commands behind the page's compare view: regions of an original or an output rendered for
// display, decodes ahead of images about to be shown, and how alike the two are. Decoded images are
// kept in the context's view rasters, so panning and zooming decode nothing twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/command_table.hpp"
#include "jobs/view_render.hpp"

namespace quenbly::app {

// `region` (the whole image when absent) at `scale`: {width, height, format, picture} with the
// whole image's display size, its format by extension, and the rendering's {width, height,
// channels, address}: its pixels wait in the context's rendered pictures for the page to fetch.
CommandReply render_image(AppContext& context, const std::string& path, double scale,
                          const std::optional<jobs::ViewRegion>& region);

// Decodes what fitting each image into `width` x `height` device pixels needs, so that showing it
// renders from memory; answers null once done. An image about to be shown goes at normal priority;
// images the user may open next (`ahead`) at low priority, and each such call replaces the previous
// one, whose decodes not yet started are dropped. Failures are left for the render to report.
CommandReply prepare_view(AppContext& context, const std::vector<std::string>& paths, std::uint32_t width,
                          std::uint32_t height, bool ahead);

// {ssim}: the structural similarity of the output to the original at the output's size (the
// original resized with the resize step's filter when their sizes differ).
CommandReply compare_images(AppContext& context, const std::string& original, const std::string& output);

}  // namespace quenbly::app
