// Writing output files so that no user file is ever left half-written: an existing file is
// replaced atomically, a new one is created exclusively and removed again if writing fails.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/trash.hpp"

namespace quenbly::jobs {

// Writes the bytes to `path`, with the given modification time if any. When `path` exists (or appears meanwhile) it is
// replaced by rename from a synced temporary file in the same folder; a symbolic link is followed, so the file it
// points to gets the new content. The error names the file or the folder that failed and gives the file system's
// reason.
std::expected<void, std::string> write_file_safely(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::optional<timespec> modification_time = std::nullopt);

// What replacing a source file did: where the output went and where the original went.
struct ReplacedSource {
  std::filesystem::path output;        // the source's path, or a new name for another format
  std::optional<TrashEntry> original;  // empty when originals are deleted
};

// Puts an output in the place of its source file. `output` is the source's path, or (for another
// format) the source's path with that format's extension, made unique as "x (2).webp" when taken.
// The output is written and synced under a temporary name, the original is put in the Trash
// (unless `trash` is null: originals are deleted), and only then is the output renamed over the
// source or to its new name (the source then removed). At every moment the source's path holds
// the original or the complete output, and once the output is in place the original is in the
// Trash. A failure leaves the source as it was and nothing in the Trash. The output takes the
// modification time given, if any. A linked source is replaced where it points
// when the name stays; for a new name the link itself is what goes to the Trash.
std::expected<ReplacedSource, std::string> replace_source(const std::filesystem::path& source,
                                                          const std::filesystem::path& output,
                                                          std::span<const std::uint8_t> bytes, const Trash* trash,
                                                          std::optional<timespec> modification_time);

// Creates the folder with any missing parents; the error names it.
std::expected<void, std::string> create_output_folder(const std::filesystem::path& folder);

}  // namespace quenbly::jobs
