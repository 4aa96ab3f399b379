// Intake: turning the paths the user picked into listed images with a size and a preview.
#pragma once

#include <string>
#include <vector>

#include "core/records.hpp"

namespace quenbly::jobs {

// Paths at positions below this are decoded for a real preview; later ones are only measured.
inline constexpr std::size_t kDecodedPreviewLimit = 48;

// The paths whose ending names a supported input format, and the folders, in the order given:
// what the app takes when it is opened with paths, at its start or while it runs.
std::vector<std::string> filter_addable_paths(const std::vector<std::string>& paths);

// One record per file, with a new id each, in the order given: a folder stands for its images
// (recursively, in the order of their paths, keeping their sub-folders) and a file given several
// times is listed once (jobs/source_paths.hpp). A path that cannot be used (unsupported type,
// missing, empty, failing to decode or measure, a folder that cannot be read or holds no image)
// gets a record with its `error` set, so the user learns why it was not added. Runs on the
// process-wide worker pool and waits for it.
std::vector<ImageInfo> load_images(const std::vector<std::string>& paths);

}  // namespace quenbly::jobs
