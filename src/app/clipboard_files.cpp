/*
 * Turns clipboard content into local files, either by parsing the text a file manager offers or by
 * saving PNG bytes under a name made from the given time. The functions share no state. Saving
 * reports its failures as text, while the parser drops lines it cannot use and keeps the order of
 * the rest.
 */
#include "app/clipboard_files.hpp"

#include <glib.h>

#include <ctime>

#include "core/file_io.hpp"
#include "core/path_text.hpp"

namespace quenbly::app {

std::vector<std::string> paths_from_copied_files(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    // The last line may lack a newline: end is then npos and end + 1 would wrap to 0, so the loop
    // ends by removing all that is left.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);  // "copy", "cut" and non-file addresses fail
    // No host, an empty host and localhost all mean this machine. The path is copied into the list
    // before g_free releases it.
    if (path && (!host || !*host || g_strcmp0(host, "localhost") == 0)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

std::string pasted_image_name(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char name[64];
  std::strftime(name, sizeof name, "Pasted image %Y-%m-%d %H-%M-%S", &local);
  return name;
}

std::expected<std::filesystem::path, std::string> keep_pasted_image(std::span<const std::uint8_t> png,
                                                                    const std::filesystem::path& folder,
                                                                    std::chrono::system_clock::time_point when) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected("Cannot create the folder " + path_for_display(folder.native()) + ": " +
                           os_error_text(error.value()));
  const std::string stem = pasted_image_name(when);
  std::filesystem::path target = folder / (stem + ".png");
  // When exists itself fails it returns false, which ends the loop and leaves the write below to
  // report the trouble.
  for (int copy = 2; std::filesystem::exists(target, error); ++copy)
    target = folder / (stem + " (" + std::to_string(copy) + ").png");
  if (auto written = write_file_atomically(target, png); !written) return std::unexpected(written.error());
  return target;
}

}  // namespace quenbly::app
