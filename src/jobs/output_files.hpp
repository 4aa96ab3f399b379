// Writing output files so that no user file is ever left half-written: an existing file is
// replaced atomically, a new one is created exclusively and removed again if writing fails.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quenbly::jobs {

// Writes the bytes to `path`. When `path` exists (or appears meanwhile) it is replaced by
// rename from a synced temporary file in the same folder; a symbolic link is followed, so the
// file it points to gets the new content. The error names the file or the folder that failed
// and gives the file system's reason.
std::expected<void, std::string> write_file_safely(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);

// Creates the folder with any missing parents; the error names it.
std::expected<void, std::string> create_output_folder(const std::filesystem::path& folder);

}  // namespace quenbly::jobs
