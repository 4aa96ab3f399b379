// What the clipboard brings into the image list: the files a file manager copied, read from
// its `text/uri-list` or `x-special/gnome-copied-files` text, and image data (a screenshot, an
// image copied in a browser), kept as a PNG file of its own in the cache folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenbly::app {

// The local paths in a `text/uri-list` (comment lines start with "#") or in the file managers'
// `x-special/gnome-copied-files` ("copy" or "cut", then one address a line). Addresses that are
// not local files (another host, http:) are left out.
std::vector<std::string> paths_from_copied_files(std::string_view text);

// "Pasted image 2026-12-18 10-04-59.png", in local time.
std::string pasted_image_name(std::chrono::system_clock::time_point when);

// Writes PNG bytes from the clipboard into `folder` (created when missing) under
// pasted_image_name; a second paste in the same second gets " (2)", " (3)" ... before ".png".
std::expected<std::filesystem::path, std::string> keep_pasted_image(std::span<const std::uint8_t> png,
                                                                    const std::filesystem::path& folder,
                                                                    std::chrono::system_clock::time_point when);

}  // namespace quenbly::app
