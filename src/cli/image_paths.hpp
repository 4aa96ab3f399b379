// Turning the command line's files and folders into the image records a batch takes.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace quenbly::cli {

struct CollectedImages {
  std::vector<ImageInfo> images;   // in the order given; a folder's files sorted by path
  std::size_t skipped = 0;         // files without a supported image extension
};

// Files are taken as given, folders are walked recursively. A path that does not exist fails
// the whole collection with a message naming it.
std::expected<CollectedImages, std::string> collect_images(const std::vector<std::string>& arguments);

}  // namespace quenbly::cli
