/*
 * Expands the given paths in one pass over a shared Expansion, which holds the entries built so
 * far and the identities already taken. Each path is examined with stat, so a link given directly
 * is followed; directories go to the folder walk and everything else is taken as a file. Since the
 * identities span the whole call, the first path to reach a file decides its spelling and
 * subfolder, and later ones add nothing.
 */
#include "jobs/source_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "compressor/formats.hpp"
#include "core/file_io.hpp"

namespace quenbly::jobs {
namespace {

namespace fs = std::filesystem;

// One file however it is reached: its device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

constexpr std::string_view kNoImages = "No images in this folder";

struct Expansion {
  SourcePaths result;
  std::set<FileIdentity> seen;

  void add_file(const std::string& path, const struct stat& info, std::string subfolder) {
    // insert reports false for an identity already present, so of two hard links to one inode only
    // the first gets an entry.
    if (seen.insert({info.st_dev, info.st_ino}).second)
      result.entries.push_back({path, std::move(subfolder), std::nullopt, false});
  }

  void refuse(std::string path, std::string reason, bool without_images = false) {
    result.entries.push_back({std::move(path), {}, std::move(reason), without_images});
  }

  // Depth first with a stack of its own, so a deep tree cannot exhaust the call stack.
  void add_folder(const fs::path& top, const std::string& given) {
    std::vector<fs::path> images;
    std::vector<std::pair<fs::path, std::string>> unreadable;
    std::vector<fs::path> folders{top};
    while (!folders.empty()) {
      const fs::path folder = std::move(folders.back());
      folders.pop_back();
      std::error_code error;
      fs::directory_iterator it(folder, error), end;
      for (; !error && it != end; it.increment(error)) {
        std::error_code ignored;  // an entry that vanished meanwhile is neither
        // is_directory follows links, hence the second test. A link to a folder then fails
        // is_regular_file and is passed over, while a link to an image file is taken like the
        // file.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
          folders.push_back(it->path());
        else if (!it->is_regular_file(ignored))
          continue;
        else if (compressor::detect_format(it->path().native()))
          images.push_back(it->path());
        else
          ++result.skipped;
      }
      // An error ends the listing of this folder alone: images found before it are kept and the
      // remaining folders are still walked.
      if (error) unreadable.emplace_back(folder, os_error_text(error.value()));
    }
    if (images.empty() && unreadable.empty()) return refuse(given, std::string(kNoImages), true);
    // Directory listings come in no defined order, so both lists are sorted to give the same
    // result on each run.
    std::sort(unreadable.begin(), unreadable.end());
    for (auto& [folder, reason] : unreadable) refuse(folder == top ? given : folder.native(), std::move(reason));
    std::sort(images.begin(), images.end());
    for (const auto& image : images) {
      struct stat info {};
      if (::stat(image.c_str(), &info) != 0) continue;  // gone since the listing
      // For top "trip", trip/day1/a.jpg gives "day1" and trip/a.jpg gives ".", which is stored as
      // empty.
      std::string subfolder = image.parent_path().lexically_relative(top).native();
      add_file(image.native(), info, subfolder == "." ? std::string() : std::move(subfolder));
    }
  }
};

// "trip/" as "trip", so that the sub-folders of its files are relative to the folder itself.
fs::path without_trailing_slash(const fs::path& folder) {
  // The root "/" has no file name either, but no relative path, so it stays as it is.
  return !folder.has_filename() && folder.has_relative_path() ? folder.parent_path() : folder;
}

}  // namespace

SourcePaths expand_source_paths(const std::vector<std::string>& paths) {
  Expansion expansion;
  for (const auto& path : paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      expansion.refuse(path, os_error_text(errno));
      continue;
    }
    if (S_ISDIR(info.st_mode))
      expansion.add_folder(without_trailing_slash(fs::path(path).lexically_normal()), path);
    else
      expansion.add_file(path, info, {});
  }
  return std::move(expansion.result);
}

}  // namespace quenbly::jobs
