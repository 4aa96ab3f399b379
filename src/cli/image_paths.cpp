#include "cli/image_paths.hpp"

#include <filesystem>
#include <system_error>

#include "compressor/decode/image_header.hpp"
#include "compressor/formats.hpp"
#include "core/file_io.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "jobs/source_paths.hpp"

namespace quenbly::cli {
namespace {

namespace fs = std::filesystem;

// The record the batch needs; the preview only matters to the window. The dimensions come from
// the header alone: the batch takes the largest images up first, so that no thread is left to
// finish a big one alone at the end (an unreadable header leaves them 0; decoding reports why).
void add_file(const jobs::SourceEntry& file, CollectedImages& collected) {
  std::error_code error;
  fs::path path = fs::absolute(file.path, error);  // results name absolute paths, like the window's
  if (error) path = file.path;
  const std::string text = path.native();
  auto format = compressor::detect_format(text);
  const auto size = fs::file_size(path, error);
  if (!format || error) {
    ++collected.skipped;
    return;
  }
  ImageInfo image;
  image.id = random_uuid_v4();
  image.path = text;
  image.name = make_valid_utf8(path.filename().native());
  image.format = compressor::read_image_format(path).value_or(*format);
  image.original_size = size;
  image.subfolder = file.subfolder;
  if (const auto dimensions = compressor::read_image_dimensions(path)) {
    image.width = dimensions->width;
    image.height = dimensions->height;
  }
  collected.images.push_back(std::move(image));
}

}  // namespace

CollectedImages collect_images(const std::vector<std::string>& arguments) {
  const jobs::SourcePaths sources = jobs::expand_source_paths(arguments);
  CollectedImages collected;
  collected.skipped = sources.skipped;
  for (const auto& entry : sources.entries) {
    if (!entry.refusal)
      add_file(entry, collected);
    else if (!entry.without_images)  // a folder of other files only: they are counted as skipped
      collected.unusable.push_back({entry.path, *entry.refusal});
  }
  return collected;
}

}  // namespace quenbly::cli
