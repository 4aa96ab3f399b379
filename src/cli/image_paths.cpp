#include "cli/image_paths.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "compressor/decode/image_header.hpp"
#include "compressor/formats.hpp"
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
  const std::string text = path.native();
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
  image.name = make_valid_utf8(path.filename().native());
  image.format = *format;
  image.original_size = size;
  if (const auto dimensions = compressor::read_image_dimensions(path)) {
    image.width = dimensions->width;
    image.height = dimensions->height;
  }
  collected.images.push_back(std::move(image));
}

// Depth first with a stack of its own, so a deep tree cannot exhaust the call stack.
void add_folder(const fs::path& top, CollectedImages& collected) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders{top};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      std::error_code ignored;  // an entry that vanished meanwhile is neither
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        folders.push_back(it->path());
      else if (it->is_regular_file(ignored))
        files.push_back(it->path());
    }
    if (error) collected.unusable.push_back({folder.native(), os_error_text(error.value())});
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) add_file(file, collected);
}

}  // namespace

CollectedImages collect_images(const std::vector<std::string>& arguments) {
  CollectedImages collected;
  for (const auto& argument : arguments) {
    std::error_code error;
    fs::path path = fs::absolute(argument, error);
    if (error) path = argument;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) {
      collected.unusable.push_back({argument, os_error_text(error ? error.value() : ENOENT)});
      continue;
    }
    if (fs::is_directory(status))
      add_folder(path, collected);
    else
      add_file(path, collected);
  }
  return collected;
}

}  // namespace quenbly::cli
