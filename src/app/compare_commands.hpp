// The commands behind the page's compare view: regions of an original or an output rendered for
// display, and how alike the two are. Decoded images are kept in the context's view rasters, so
// panning and zooming decode nothing twice.
#pragma once

#include <optional>
#include <string>

#include "app/app_context.hpp"
#include "app/command_table.hpp"
#include "jobs/view_render.hpp"

namespace quenbly::app {

// `region` (the whole image when absent) at `scale`: {width, height, format, picture} with the
// whole image's display size, its format by extension, and the rendering's {width, height,
// channels, address}: its pixels wait in the context's rendered pictures for the page to fetch.
CommandReply render_image(AppContext& context, const std::string& path, double scale,
                          const std::optional<jobs::ViewRegion>& region);

// {ssim}: the structural similarity of the output to the original at the output's size (the
// original resized with the resize step's filter when their sizes differ).
CommandReply compare_images(AppContext& context, const std::string& original, const std::string& output);

}  // namespace quenbly::app
