// Reading whole files and replacing files the user owns without ever leaving a half-written one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quenbly {

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path);

// Writes to a temporary file in the target's folder, flushes it to disk and renames it over the
// target. On any failure the temporary file is removed and the target is left as it was.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes);

// The operating system's text for errno (e.g. "No such file or directory (os error 2)").
std::string os_error_text(int error_number);

}  // namespace quenbly
