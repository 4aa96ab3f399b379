// Turning the paths a user gave (dropped, picked, opened with the app, or command-line
// arguments) into the files a batch takes: folders are walked recursively, and a file given
// several times, by any spelling or through its folder, is taken once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenbly::jobs {

// A file the user gave, or a path that gives none and why.
struct SourceEntry {
  std::string path;
  // The folders between the given folder and the file ("day1" for trip/day1/a.jpg given as
  // "trip"); empty for a file given itself. An output folder keeps them, so that day1/a.jpg and
  // day2/a.jpg stay apart.
  std::string subfolder;
  // Set for a path that does not exist, a folder that cannot be listed (at any depth) and a
  // given folder that holds no image at all (`without_images`).
  std::optional<std::string> refusal;
  bool without_images = false;
};

struct SourcePaths {
  // In the order given; a folder's images (and the sub-folders it could not list) in the order of
  // their paths.
  std::vector<SourceEntry> entries;
  std::size_t skipped = 0;  // files in folders that are not images
};

// Files given themselves are taken whatever they hold (the reader says why one is no image); in
// folders only files that name a supported image format are taken, and the rest counted.
// Symbolic links to folders met inside a folder are not followed, so a link cannot loop.
SourcePaths expand_source_paths(const std::vector<std::string>& paths);

}  // namespace quenbly::jobs
