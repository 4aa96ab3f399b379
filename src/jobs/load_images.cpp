/*
 * Builds the list records for picked paths by expanding them into entries and loading those in
 * parallel on the shared pool. Each entry goes through cheap checks on its name and metadata
 * before any image data is read, then is either decoded for a preview or only measured, depending
 * on its position. Failures travel inside the record and do not stop the other images.
 */
#include "jobs/load_images.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/formats.hpp"
#include "core/file_io.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "jobs/source_paths.hpp"
#include "jobs/thumbnails.hpp"
#include "jobs/worker_pool.hpp"

namespace quenbly::jobs {
namespace {

ImageInfo load_image(const SourceEntry& entry, std::size_t position) {
  const std::string& path = entry.path;
  ImageInfo info;
  info.id = random_uuid_v4();
  info.path = path;
  // Only the shown name is repaired; the path keeps its raw bytes, which are needed to open the
  // file.
  info.name = make_valid_utf8(std::filesystem::path(path).filename().native());
  info.subfolder = entry.subfolder;
  // Returns a copy of the record as filled so far, so a rejected image still has its id, path and
  // name.
  const auto rejected = [&info](std::string reason) {
    info.error = std::move(reason);
    return info;
  };
  if (entry.refusal) return rejected(*entry.refusal);

  // The name decides which files are taken at all; the content decides how they are read.
  auto format = compressor::detect_format(path);
  if (!format) return rejected("Not a supported image type");
  info.format = std::move(*format);
  struct stat metadata;
  if (::stat(path.c_str(), &metadata) != 0) return rejected(os_error_text(errno));
  if (S_ISDIR(metadata.st_mode)) return rejected(os_error_text(EISDIR));
  // Reading a pipe or a device could wait forever, and the window waits for this reply.
  if (!S_ISREG(metadata.st_mode)) return rejected(kNotRegularFileError);
  info.original_size = static_cast<std::uint64_t>(metadata.st_size);
  // Decoders would only say that the data ended early.
  if (metadata.st_size == 0) return rejected("The file is empty");

  // The position counts expanded entries, not picked paths: for one folder of 100 images, 0 to 47
  // are decoded and 48 to 99 measured.
  if (position < kDecodedPreviewLimit) {
    auto decoded = compressor::decode_image_for_preview(path, kPreviewDecodeMinSide);
    if (!decoded) return rejected(decoded.error());
    // Replaces the format guessed from the name, so a PNG named "x.jpg" is listed by its content.
    info.format = std::move(decoded->format);
    info.width = decoded->width;
    info.height = decoded->height;
    info.thumbnail = generate_thumbnail(decoded->image, decoded->width, decoded->height);
  } else {
    auto size = compressor::read_image_dimensions(path);
    if (!size) return rejected(size.error());
    auto content_format = compressor::read_image_format(path);
    if (!content_format) return rejected(content_format.error());
    info.format = std::move(*content_format);
    info.width = size->width;
    info.height = size->height;
    info.thumbnail = generate_placeholder_thumbnail(path, size->width, size->height);
  }
  return info;
}

}  // namespace

std::vector<std::string> filter_addable_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> addable;
  for (const auto& path : paths) {
    std::error_code ignored;
    // The name is tested first, so the disk is asked only about paths without an image ending. A
    // path that cannot be examined counts as no folder instead of throwing.
    if (compressor::detect_format(path) || std::filesystem::is_directory(path, ignored)) addable.push_back(path);
  }
  return addable;
}

std::vector<ImageInfo> load_images(const std::vector<std::string>& paths) {
  return parallel_map(process_worker_pool(), expand_source_paths(paths).entries, load_image);
}

}  // namespace quenbly::jobs
