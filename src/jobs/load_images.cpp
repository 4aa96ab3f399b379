#include "jobs/load_images.hpp"

#include <sys/stat.h>

#include <optional>

#include "compressor/decode/decode.hpp"
#include "compressor/formats.hpp"
#include "compressor/decode/image_header.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "jobs/thumbnails.hpp"
#include "jobs/worker_pool.hpp"

namespace quenbly::jobs {
namespace {

std::optional<ImageInfo> load_image(const std::string& path, std::size_t position) {
  auto format = compressor::detect_format(path);
  if (!format) return std::nullopt;
  struct stat metadata;
  if (::stat(path.c_str(), &metadata) != 0) return std::nullopt;

  ImageInfo info;
  info.path = path;
  info.name = make_valid_utf8(std::filesystem::path(path).filename().native());
  info.format = std::move(*format);
  info.original_size = static_cast<std::uint64_t>(metadata.st_size);
  if (position < kDecodedPreviewLimit) {
    auto decoded = compressor::decode_image_for_preview(path, kPreviewDecodeMinSide);
    if (!decoded) return std::nullopt;
    info.width = decoded->width;
    info.height = decoded->height;
    info.thumbnail = generate_thumbnail(decoded->image, decoded->width, decoded->height);
  } else {
    auto size = compressor::read_image_dimensions(path);
    if (!size) return std::nullopt;
    info.width = size->width;
    info.height = size->height;
    info.thumbnail = generate_placeholder_thumbnail(path, size->width, size->height);
  }
  info.id = random_uuid_v4();
  return info;
}

}  // namespace

std::vector<std::string> filter_supported_image_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> supported;
  for (const auto& path : paths)
    if (compressor::detect_format(path)) supported.push_back(path);
  return supported;
}

std::vector<ImageInfo> load_images(const std::vector<std::string>& paths) {
  std::vector<ImageInfo> images;
  for (auto& loaded : parallel_map(process_worker_pool(), paths, load_image))
    if (loaded) images.push_back(std::move(*loaded));
  return images;
}

}  // namespace quenbly::jobs
