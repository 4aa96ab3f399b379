// Reading whole files and replacing files the user owns without ever leaving a half-written one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenbly {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);

// Writes to a temporary file in the target's folder (".<name>.quenbly-XXXXXX", locked while it
// exists), flushes it to disk and renames it over the target. On any failure the temporary file
// is removed and the target is left as it was; the error names the folder or the target.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes);

// A name write_file_atomically gives its temporary files.
bool is_replacement_temporary_name(std::string_view name);

// Removes the temporary files of write_file_atomically in the folder (not its sub-folders) that
// no writer holds any more: left by a process that was killed or lost power mid-write. A file
// another process is writing right now is never touched. Returns how many were removed.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder);

// The operating system's text for errno (e.g. "No such file or directory (os error 2)").
std::string os_error_text(int error_number);

}  // namespace quenbly
