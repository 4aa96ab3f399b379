#include "cli/image_paths.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "compressor/formats.hpp"
#include "compressor/decode/image_header.hpp"
#include "core/file_io.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"

namespace quenbly::cli {
namespace {

namespace fs = std::filesystem;

// The record the batch needs; the preview only matters to the window. The dimensions come from
// the header alone: the batch takes the largest images up first, so that no thread is left to
// finish a big one alone at the end (an unreadable header leaves them 0; decoding reports why).
void add_file(const fs::path& path, CollectedImages& collected) {
  const std::string text = path.string();
  auto format = compressor::detect_format(text);
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (!format || error) {
    ++collected.skipped;
    return;
  }
  ImageInfo image;
  image.id = random_uuid_v4();
  image.path = text;
  image.name = make_valid_utf8(path.filename().string());
  image.format = *format;
  image.original_size = size;
  if (const auto dimensions = compressor::read_image_dimensions(path)) {
    image.width = dimensions->width;
    image.height = dimensions->height;
  }
  collected.images.push_back(std::move(image));
}

void add_folder(const fs::path& folder, CollectedImages& collected) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) add_file(file, collected);
}

}  // namespace

std::expected<CollectedImages, std::string> collect_images(const std::vector<std::string>& arguments) {
  CollectedImages collected;
  for (const auto& argument : arguments) {
    std::error_code error;
    fs::path path = fs::absolute(argument, error);
    if (error) path = argument;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status))
      return std::unexpected(argument + ": " + os_error_text(error ? error.value() : ENOENT));
    if (fs::is_directory(status)) add_folder(path, collected);
    else add_file(path, collected);
  }
  return collected;
}

}  // namespace quenbly::cli
