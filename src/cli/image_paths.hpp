// Turning the command line's files and folders into the image records a batch takes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace quenbly::cli {

// A path given, or a folder met on the way, that gave no images because it could not be read.
struct UnusablePath {
  std::string path;
  std::string reason;
};

struct CollectedImages {
  std::vector<ImageInfo> images;       // in the order given; a folder's files sorted by path
  std::size_t skipped = 0;             // files without a supported image extension
  std::vector<UnusablePath> unusable;  // missing paths, folders that cannot be listed
};

// The window's rule for what was given (jobs/source_paths.hpp): folders are walked recursively,
// their images keep their sub-folders under --out, and a file given several times is taken once.
// A path that does not exist, or a folder that cannot be listed, is noted as unusable and the
// others are still collected.
CollectedImages collect_images(const std::vector<std::string>& arguments);

}  // namespace quenbly::cli
