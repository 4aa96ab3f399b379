// Intake: turning the paths the user picked into listed images with a size and a preview.
#pragma once

#include <string>
#include <vector>

#include "core/records.hpp"

namespace quenbly::jobs {

// Paths at positions below this are decoded for a real preview; later ones are only measured.
inline constexpr std::size_t kDecodedPreviewLimit = 48;

// The paths whose ending names a supported input format, in the order given.
std::vector<std::string> filter_supported_image_paths(const std::vector<std::string>& paths);

// One record per usable path, in the order given, with a new id each. Paths that are unsupported,
// missing, or fail to decode or measure are left out without a message. Runs on the process-wide
// worker pool and waits for it.
std::vector<ImageInfo> load_images(const std::vector<std::string>& paths);

}  // namespace quenbly::jobs
