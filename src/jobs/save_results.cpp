/*
 * Copies finished outputs one by one, in list order. For each result the recorded source is looked
 * up in ProducedOutputs, then the file's presence and the overwrite target are checked, and only
 * after that is a destination chosen, the file read and its bytes written. Results and original
 * paths are paired by index, so both lists must run in the same order.
 */
#include "jobs/save_results.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/file_io.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "jobs/file_naming.hpp"
#include "jobs/output_files.hpp"

namespace quenbly::jobs {
namespace {

// The extension of a path's last component, as build_save_as_filename wants it ("" for none).
std::string extension_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The path's extension comes with its dot: "a.webp" gives ".webp", which leaves here as "webp".
  if (extension.starts_with('.')) extension.erase(0, 1);
  return make_valid_utf8(extension) == extension ? extension : std::string();
}

}  // namespace

std::expected<std::vector<std::string>, std::string> save_results(const std::vector<CompressResult>& results,
                                                                  const std::string& output_dir, bool overwrite,
                                                                  const std::vector<std::string>& original_paths,
                                                                  const ProducedOutputs& produced) {
  if (!overwrite) {
    if (auto created = create_output_folder(output_dir); !created) return std::unexpected(created.error());
    remove_abandoned_temporaries(output_dir);
  }
  std::vector<std::string> saved;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::filesystem::path source(results[i].temp_path);
    const std::optional<std::string> made_from = produced.source_of(source.native());
    // Asked before the stat, so a path with no recorded source ends the call even when no such
    // file exists.
    if (!made_from) return std::unexpected(path_for_display(source.native()) + " is not an output of this session");
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) continue;  // the output is gone: nothing to save
    // Results past the end of a shorter original_paths get nullopt instead of an out-of-range
    // read.
    const std::optional<std::string_view> original =
        i < original_paths.size() ? std::optional<std::string_view>(original_paths[i]) : std::nullopt;
    // Both sides are compared as plain text, so another spelling of the same path is refused too.
    if (overwrite && original && *original != *made_from)
      return std::unexpected(path_for_display(std::string(*original)) + " is not the source of " +
                             path_for_display(source.native()));
    const std::filesystem::path destination =
        overwrite && original
            ? std::filesystem::path(*original)
            : std::filesystem::path(output_dir) /
                  build_save_as_filename(original, extension_of(source), "original", kDefaultFilenameSuffix);
    auto bytes = read_file_bytes(source);
    if (!bytes) return std::unexpected("Cannot read " + path_for_display(source.native()) + ": " + bytes.error());
    if (auto written = write_file_safely(destination, *bytes); !written) return std::unexpected(written.error());
    // Skipped results add nothing, so positions here need not match those in results.
    saved.push_back(destination.native());
  }
  return saved;
}

}  // namespace quenbly::jobs
